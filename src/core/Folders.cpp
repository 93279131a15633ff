/*
 * Works out where the application keeps its documents, data, caches and settings. Each lookup
 * takes an absolute path from the environment first and otherwise falls back to a place under
 * home(), then appends the application's folder name. Paths are computed afresh on each call and
 * nothing is created here, so a returned folder may not exist yet.
 */
#include "core/Folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace cantavo::folders {
namespace {

constexpr const char* kAppFolder = "Cantavo";

fs::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value counts as unset; callers see that as an empty path and use their
    // fallback.
    if (value && *value == '/') return fs::path(value);
    return {};
}

// The documents folder named in ~/.config/user-dirs.dirs, if any.
fs::path userDirsDocuments() {
    fs::path config = fromEnvironment("XDG_CONFIG_HOME");
    if (config.empty()) config = home() / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // A missing file simply ends the loop at once. A matching line whose value is neither under
    // $HOME nor absolute is passed over, and the search goes on.
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The slash after $HOME is dropped too, because joining an absolute path would replace
        // home() altogether: "$HOME/Docs" leaves "Docs", and a bare "$HOME" leaves an empty rest.
        if (value.rfind("$HOME", 0) == 0) return home() / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return {};
}

}  // namespace

fs::path home() {
    fs::path h = fromEnvironment("HOME");
    if (!h.empty()) return h;
    // Without a usable HOME, the user database is asked by user id; /tmp is the last resort.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/tmp");
}

fs::path documents() {
    fs::path base = fromEnvironment("XDG_DOCUMENTS_DIR");
    if (base.empty()) base = userDirsDocuments();
    if (base.empty()) base = home() / "Documents";
    return base / kAppFolder;
}

fs::path applicationSupport() {
    fs::path base = fromEnvironment("XDG_DATA_HOME");
    if (base.empty()) base = home() / ".local" / "share";
    return base / kAppFolder;
}

fs::path caches() {
    fs::path base = fromEnvironment("XDG_CACHE_HOME");
    if (base.empty()) base = home() / ".cache";
    return base / kAppFolder;
}

fs::path settings() {
    fs::path base = fromEnvironment("XDG_CONFIG_HOME");
    if (base.empty()) base = home() / ".config";
    return base / kAppFolder;
}

fs::path executableFolder() {
    std::error_code ec;
    // On Linux this link names the running program's file; if it cannot be read, the current
    // folder stands in.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

}  // namespace cantavo::folders
