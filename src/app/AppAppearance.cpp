/*
 * Converts the appearance setting to and from its stored text and its label. rawValue holds the
 * stored words, and fromRaw finds a case by comparing them over all(), so a case left out of all()
 * could be saved but would read back as system.
 */
#include "app/AppAppearance.h"

#include "core/Settings.h"

namespace cantavo {

const std::vector<AppAppearance>& Appearances::all() {
    static const std::vector<AppAppearance> cases{AppAppearance::system, AppAppearance::light, AppAppearance::dark};
    return cases;
}

std::string_view Appearances::rawValue(AppAppearance appearance) {
    switch (appearance) {
        case AppAppearance::system: return "system";
        case AppAppearance::light: return "light";
        case AppAppearance::dark: return "dark";
    }
    return "system";
}

std::optional<AppAppearance> Appearances::fromRaw(std::string_view raw) {
    // The comparison is exact: "dark" gives dark, while "Dark" matches nothing and gives none.
    for (AppAppearance appearance : all()) {
        if (rawValue(appearance) == raw) return appearance;
    }
    return std::nullopt;
}

std::string_view Appearances::label(AppAppearance appearance) {
    switch (appearance) {
        case AppAppearance::system: return "Same as the system";
        case AppAppearance::light: return "Light";
        case AppAppearance::dark: return "Dark";
    }
    return "";
}

AppAppearance Appearances::saved(const Settings& defaults) {
    // Text that is stored but unknown falls back here; nothing stored falls through to the same
    // answer below.
    if (auto text = defaults.string(kKey)) return fromRaw(*text).value_or(AppAppearance::system);
    return AppAppearance::system;
}

void Appearances::save(AppAppearance appearance, Settings& defaults) {
    defaults.setString(kKey, std::string(rawValue(appearance)));
}

}  // namespace cantavo
