#pragma once
// What every fuzz target shares: the entry point libFuzzer calls, and a private scratch folder for
// readers that take a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace cantavo::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The bytes up to the next separator, a NUL byte unless another is given (all of them when there
// is none), taken off the front of `rest`: how a target's input holds several fields.
inline std::string_view takeField(std::string_view& rest, char separator = '\0') {
    const std::size_t cut = rest.find(separator);
    const std::string_view field = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    return field;
}

// A folder of this process's own, made once and removed at exit.
const std::filesystem::path& scratchFolder();
// Writes the bytes to `name` in the scratch folder (replacing what was there; folders of the name
// are made) and gives its path.
std::filesystem::path scratchFile(const std::string& name, std::string_view bytes);

// Stops the run with a message when an invariant of a reader does not hold: a finding.
[[noreturn]] void broken(const std::string& what);

}  // namespace cantavo::fuzz
