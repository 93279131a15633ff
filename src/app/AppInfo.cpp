/*
 * Fills in the name, version and build from the build's own constants and formats them, so version
 * "1.0.54" with build "212" reads "1.0.54 (212)".
 */
#include "app/AppInfo.h"

#include "core/BuildInfo.h"

namespace cantavo {

AppInfo AppInfo::running() {
    return {"Cantavo", std::string(build::shortVersion()), std::string(build::buildNumber())};
}

std::optional<std::string> AppInfo::versionText() const {
    if (!shortVersion || !build) return std::nullopt;
    return *shortVersion + " (" + *build + ")";
}

std::string AppInfo::displayName() const { return name.value_or("Cantavo"); }

}  // namespace cantavo
