#pragma once
#include <string_view>

namespace cantavo::build {

// Filled in by the build.
std::string_view shortVersion();  // "0.1.0"
std::string_view buildNumber();   // "1"
std::string_view bundleIdentifier();
std::string_view configuration();  // "Release" or "Debug"

}  // namespace cantavo::build

namespace cantavo::build {
// The application properties the build sets, as "key=value" lines.
std::string_view defaultProperties();
}  // namespace cantavo::build
