#pragma once
// The session log's lines as the tests compare them: without the time of day each begins with.
#include <string>
#include <vector>

#include "log/SessionLog.h"

namespace cantavo::testing {

// A line without its "[HH:mm:ss.SSS] " stamp; a line without one (a log file's header) as it is.
inline std::string unstamped(const std::string& line) {
    if (line.size() >= 15 && line[0] == '[' && line[13] == ']' && line[14] == ' ') return line.substr(15);
    return line;
}

// The lines written while no session log is open, without their time of day.
inline std::vector<std::string> loggedLines(SessionLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.heldLines()) out.push_back(unstamped(line));
    return out;
}

}  // namespace cantavo::testing
