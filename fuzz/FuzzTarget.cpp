/*
 * Every file a target needs lands in one temporary folder, created on the first call that asks for
 * it. Failing to create it or to write reaches the same abort as a finding. An abort runs no
 * static destructors, so the folder then stays on disk.
 */
#include "FuzzTarget.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace cantavo::fuzz {
namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cantavo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) broken("cannot make a scratch folder");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& scratchFolder() {
    static const Scratch scratch;
    return scratch.path;
}

std::filesystem::path scratchFile(const std::string& name, std::string_view bytes) {
    const auto path = scratchFolder() / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Removing the old entry first means a symlink left under this name is replaced, not written
    // through to its target.
    std::filesystem::remove(path, ec);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) broken("cannot write " + path.string());
    return path;
}

void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    std::abort();
}

}  // namespace cantavo::fuzz
