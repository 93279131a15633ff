// Every test executable starts here: HOME and the XDG folders point at a fresh temporary folder,
// so no test reads or writes the user's own files, and with no session bus none is started for a
// test (Qt's accessibility bridge would start one through dbus-launch on an X display and wait on it).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/SessionBus.h"

int main(int argc, char** argv) {
    cantavo::sessionbus::refuseLaunching();
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "cantavo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path home(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    setenv("TZ", "UTC", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
