/*
 * Gives a screen a number that can be stored, finds a stored choice again among the connected
 * displays, and words displays for pickers and the log. The log wording goes through the same
 * lookup as the choice itself, so the two agree on which display is meant.
 */
#include "display/ProjectorDisplay.h"

#include <map>

namespace cantavo {

ProjectorDisplay ProjectorDisplay::fromScreen(std::string_view name, std::string_view model, std::string_view serial) {
    std::uint32_t hash = 2166136261u;
    auto add = [&hash](std::string_view part) {
        for (unsigned char byte : part) {
            hash ^= byte;
            hash *= 16777619u;
        }
        hash *= 16777619u;  // the zero byte after each part (xor with 0 changes nothing)
    };
    // The order and the separators are part of the number: without a separator, "AB" then "C"
    // would hash like "A" then "BC". Changing either would orphan the numbers already in the
    // settings.
    add(name);
    add(model);
    add(serial);
    return {hash == 0 ? 1u : hash, std::string(name)};
}

std::optional<ProjectorDisplay> ProjectorDisplay::match(std::int64_t id, const std::string& name,
                                                        const std::vector<ProjectorDisplay>& displays) {
    if (!name.empty()) {
        for (const auto& d : displays) {
            // Compared in 64 bits, so a stored number too large for 32 bits matches nothing
            // instead of being cut down to some display's number.
            if (static_cast<std::int64_t>(d.id) == id && d.name == name) return d;
        }
        // A separate second pass, so that an exact match later in the list wins over an earlier
        // display that only shares the name.
        for (const auto& d : displays) {
            if (d.name == name) return d;
        }
        return std::nullopt;
    }
    if (id == 0) return std::nullopt;
    for (const auto& d : displays) {
        if (static_cast<std::int64_t>(d.id) == id) return d;
    }
    return std::nullopt;
}

std::vector<std::string> ProjectorDisplay::labels(const std::vector<ProjectorDisplay>& displays) {
    std::map<std::string, int> uses;
    for (const auto& d : displays) ++uses[d.name];
    std::map<std::string, int> numbered;
    std::vector<std::string> out;
    out.reserve(displays.size());
    for (const auto& d : displays) {
        if (uses[d.name] == 1) {
            out.push_back(d.name);
        } else {
            // Counts up per name: "A", "B", "A" become "A (1)", "B", "A (2)".
            out.push_back(d.name + " (" + std::to_string(++numbered[d.name]) + ")");
        }
    }
    return out;
}

std::string ProjectorDisplay::savedChoice(std::int64_t id, const std::string& name,
                                          const std::vector<ProjectorDisplay>& displays) {
    if (id == 0 && name.empty()) return "Automatic";
    if (auto found = match(id, name, displays)) return found->name;
    return (name.empty() ? "display " + std::to_string(id) : name) + " (not connected)";
}

}  // namespace cantavo
