#pragma once
#include <optional>
#include <string>

namespace cantavo {

// What the running application says of itself: its name, its version and its build number. Any of
// them may be missing from a copy that was not built as a release.
struct AppInfo {
    std::optional<std::string> name;
    std::optional<std::string> shortVersion;  // "1.0.54"
    std::optional<std::string> build;         // "212"

    // This executable's, from the build.
    static AppInfo running();
    // "<version> (<build>)"; none without both.
    std::optional<std::string> versionText() const;
    // The name, "Cantavo" when there is none.
    std::string displayName() const;
};

}  // namespace cantavo
