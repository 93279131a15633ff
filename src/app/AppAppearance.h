#pragma once
// Whether the application's windows follow the desktop's colours or are always light or dark.
// Stored under "appearance" as "system", "light" or "dark"; any other text reads as the system's.
// The projector and the subtitle overlay keep their own colours.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

class Settings;

enum class AppAppearance { system, light, dark };

struct Appearances {
    static constexpr const char* kKey = "appearance";
    static const std::vector<AppAppearance>& all();  // system, light, dark
    static std::string_view rawValue(AppAppearance appearance);
    static std::optional<AppAppearance> fromRaw(std::string_view raw);
    // "Same as the system", "Light", "Dark".
    static std::string_view label(AppAppearance appearance);
    static AppAppearance saved(const Settings& defaults);
    static void save(AppAppearance appearance, Settings& defaults);
};

}  // namespace cantavo
