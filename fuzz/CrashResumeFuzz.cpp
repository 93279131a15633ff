// What a crash leaves for the next launch, as a hostile disk may hold it: the crash-resume state
// file, a crash report beside it, and the watchdog's argument list. The input is the state file;
// it is also the report, and its NUL-separated pieces are the watchdog's arguments. Each reader
// either declines or answers a checked value; the launch decision never throws.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/Settings.h"
#include "launch/CrashResume.h"
#include "platform/system/CrashReports.h"
#include "platform/system/CrashWatchdog.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);

    if (auto state = CrashResume::State::fromJson(input)) {
        std::string text;
        try {
            text = state->json();
        } catch (const Error&) {
            fuzz::broken("a state that was read cannot be written");
        }
        auto again = CrashResume::State::fromJson(text);
        if (!again) fuzz::broken("a written state does not read back");
        if (again->token != state->token || again->pid != state->pid || again->input != state->input ||
            again->mediaFile != state->mediaFile || again->position != state->position ||
            again->windows != state->windows || again->worshipSong != state->worshipSong)
            fuzz::broken("a written state reads back differently");
        CrashResume::summary(*state, true);
        CrashResume::launchOptions(*state, [](const std::filesystem::path&) { return true; });
    }

    const auto file = fuzz::scratchFile("crash-resume.json", input);
    const auto report = fuzz::scratchFile("CrashReports/Cantavo-1.ips", input);
    auto defaults = Settings::inMemory();
    const Date now = std::chrono::system_clock::now();
    auto decision = CrashResume::atLaunch(file, report.parent_path(), "Cantavo", *defaults, now,
                                          [](pid_t, Date) { return false; });
    if (decision.kind == CrashResume::Decision::Kind::resume &&
        (!decision.state || !CrashReports::namesProcess(input, decision.state->pid)))
        fuzz::broken("a resume without a report that names the process");

    std::vector<std::string> arguments;
    std::string_view rest = input;
    while (!rest.empty()) arguments.emplace_back(fuzz::takeField(rest));
    if (auto watchdog = CrashWatchdog::parse(arguments)) {
        if (watchdog->pid <= 0 || watchdog->token.empty() || watchdog->reopen.empty())
            fuzz::broken("a watchdog without a process, a token or a program");
        auto line = CrashWatchdog::commandLine(*watchdog);
        if (CrashWatchdog::parse(std::vector<std::string>(line.begin() + 1, line.end())) != watchdog)
            fuzz::broken("the watchdog's arguments do not read back");
    }
    return 0;
}
