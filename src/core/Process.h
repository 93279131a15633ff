#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

namespace cantavo {

// Runs programs from an argument list, never through a shell, so no argument can change the command.
struct ProcessResult {
    int exitCode = -1;      // the exit status, or 128 + the signal number when a signal ended it
    std::string output;     // standard output
    std::string errorText;  // standard error
};

class ProcessError : public Error {
public:
    using Error::Error;
};

// Runs argv[0] (looked up in PATH when it has no "/") with `input` on its standard input and waits.
// Throws ProcessError when the program cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input = {});

// Starts a program (looked up in PATH) in a session of its own and does not wait for it; its output
// goes nowhere, and nothing of this process waits for it or keeps it. False when it cannot start.
bool startDetached(const std::vector<std::string>& argv);

// The full path of a program found in PATH, if any.
std::optional<std::string> findProgram(std::string_view name);

}  // namespace cantavo
