/*
 * Gives tests a scratch folder that lives as long as its object, and helpers that read and write
 * whole files as unchanged bytes.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cantavo::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cantavo-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string then holds the created folder's path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path fixturePath(const std::string& relative) {
    return std::filesystem::path(CANTAVO_FIXTURES) / relative;
}

std::string readFixture(const std::string& relative) {
    const auto path = fixturePath(relative);
    // Checked here because readFile() returns an empty string for a missing file.
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("No fixture " + path.string());
    return readFile(path);
}

}  // namespace cantavo::testing
