#pragma once
// Opens the application again once its current process has ended: a process of its own that the
// application starts (as a mode of its own executable, with an argument list) just before it quits.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

struct Relauncher {
    // The first argument that starts the executable as the relauncher.
    static constexpr std::string_view kMode = "--relaunch-after";

    struct Arguments {
        pid_t pid = 0;                     // the process to outlive
        std::vector<std::string> program;  // the program and its arguments to start then
        bool operator==(const Arguments&) const = default;
    };

    // The arguments after the program path, the mode first.
    static std::vector<std::string> commandLine(const Arguments& arguments);
    // Reads the arguments after the mode; nothing when they are not the relauncher's.
    static std::optional<Arguments> parse(const std::vector<std::string>& arguments);
    // Waits for the process to end, for as long as it takes, and starts the program; false when it
    // could not be started.
    static bool run(const Arguments& arguments);
};

}  // namespace cantavo
