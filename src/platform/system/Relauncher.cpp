/*
 * Carries a restart order through an argument list: commandLine writes the mode, the pid, "--" and
 * the program, parse reads the same list without the mode, and run waits for that pid before
 * starting the program.
 */
#include "platform/system/Relauncher.h"

#include <charconv>

#include "core/Process.h"
#include "platform/system/ProcessInfo.h"

namespace cantavo {

std::vector<std::string> Relauncher::commandLine(const Arguments& arguments) {
    std::vector<std::string> line{std::string(kMode), std::to_string(arguments.pid), "--"};
    line.insert(line.end(), arguments.program.begin(), arguments.program.end());
    return line;
}

std::optional<Relauncher::Arguments> Relauncher::parse(const std::vector<std::string>& arguments) {
    // Three is the least that names a program: "4242", "--", "app".
    if (arguments.size() < 3 || arguments[1] != "--") return std::nullopt;
    Arguments a;
    const std::string& pid = arguments[0];
    auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), a.pid);
    // The number must fill the whole argument, so "42x" is refused.
    if (error != std::errc() || end != pid.data() + pid.size() || a.pid <= 0) return std::nullopt;
    a.program.assign(arguments.begin() + 2, arguments.end());
    return a;
}

bool Relauncher::run(const Arguments& arguments) {
    // A process that is already gone cannot be watched: then there is nothing to wait for.
    if (auto exit = processes::ProcessExit::watch(arguments.pid)) exit->wait(std::nullopt);
    return startDetached(arguments.program);
}

}  // namespace cantavo
