#pragma once
#include <filesystem>
#include <string>

namespace cantavo::testing {

// A fresh folder under the test's temporary home, removed when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a whole file (creating its folder), for setting up fixtures.
void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);
// Where a file of tests/fixtures is ("hostile/text/..."), and its bytes.
std::filesystem::path fixturePath(const std::string& relative);
std::string readFixture(const std::string& relative);

}  // namespace cantavo::testing
