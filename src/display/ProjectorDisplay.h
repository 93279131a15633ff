#pragma once
// One connected display as the display pickers and the window placement name it: a 32-bit number
// and the screen's name. Settings keep a chosen display as its number (0: Automatic, none chosen)
// and its name, and find it again among the connected displays each time they are used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

struct ProjectorDisplay {
    std::uint32_t id = 0;
    std::string name;

    // This system gives screens no number of their own: the number is a 32-bit FNV-1a hash of the
    // screen's name, model and serial number (each followed by a zero byte), so it stays the same
    // across runs and reconnections of the same screen; never 0, which means Automatic (a hash of
    // 0 becomes 1). Where the window layer gives only a name, the name alone decides it.
    static ProjectorDisplay fromScreen(std::string_view name, std::string_view model, std::string_view serial);

    // The remembered display among `displays`: by number and name, else by name alone; with no
    // name, by number unless it is 0.
    static std::optional<ProjectorDisplay> match(std::int64_t id, const std::string& name,
                                                 const std::vector<ProjectorDisplay>& displays);
    // One label per display, in order: its name, numbered " (1)", " (2)" ... among displays that
    // share it.
    static std::vector<std::string> labels(const std::vector<ProjectorDisplay>& displays);
    // The remembered choice in words, for the log: "Automatic", the connected display's name, or
    // "<name or display <id>> (not connected)".
    static std::string savedChoice(std::int64_t id, const std::string& name,
                                   const std::vector<ProjectorDisplay>& displays);

    bool operator==(const ProjectorDisplay&) const = default;
};

}  // namespace cantavo
