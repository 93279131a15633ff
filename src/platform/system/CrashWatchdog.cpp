/*
 * Carries the watchdog's settings through an argument list, waits for one process to end and
 * decides whether to start it again. commandLine builds the list, parse reads it back in the new
 * process, and run does the waiting. A restart depends on the token in the state file: run checks
 * it while the process lives and once more after its end, and only then searches the reports for
 * the ended pid.
 */
#include "platform/system/CrashWatchdog.h"

#include <charconv>
#include <thread>

#include "core/Files.h"
#include "core/Process.h"
#include "platform/system/CrashReports.h"
#include "platform/system/ProcessInfo.h"

namespace cantavo {

namespace {

// A file that gives no text counts as not holding the token, so it disarms just as a changed token
// does.
bool fileHolds(const std::filesystem::path& file, const std::string& token) {
    auto text = files::readIfPresent(file);
    return text && text->find(token) != std::string::npos;
}

bool reportFound(const CrashWatchdog::Arguments& arguments) {
    for (const auto& report : CrashReports::list(arguments.reports, arguments.processName)) {
        auto text = files::readIfPresent(report.path);
        if (text && CrashReports::namesProcess(*text, arguments.pid)) return true;
    }
    return false;
}

// The whole text must be the number: "42x", an empty text and a value too large for the type give
// nothing.
template <typename Number>
std::optional<Number> number(const std::string& text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> CrashWatchdog::commandLine(const Arguments& a) {
    std::vector<std::string> line{std::string(kMode),
                                  "--pid",
                                  std::to_string(a.pid),
                                  "--file",
                                  a.file.string(),
                                  "--token",
                                  a.token,
                                  "--reports",
                                  a.reports.string(),
                                  "--name",
                                  a.processName,
                                  "--passes",
                                  std::to_string(a.passes),
                                  "--"};
    // These follow the "--", so arguments of the reopened program that look like options are not
    // read as the watchdog's own.
    line.insert(line.end(), a.reopen.begin(), a.reopen.end());
    return line;
}

std::optional<CrashWatchdog::Arguments> CrashWatchdog::parse(const std::vector<std::string>& arguments) {
    Arguments a;
    bool pid = false, file = false, token = false, reports = false, name = false;
    std::size_t i = 0;
    // Reads pairs, so "--" ends the options only where a key is due. With "--pid 42 -- app" the
    // loop stops at index 2 and the program to reopen starts at index 3.
    for (; i + 1 < arguments.size() && arguments[i] != "--"; i += 2) {
        const std::string& key = arguments[i];
        const std::string& value = arguments[i + 1];
        if (key == "--pid") {
            auto n = number<pid_t>(value);
            if (!n || *n <= 0) return std::nullopt;
            a.pid = *n;
            pid = true;
        } else if (key == "--file") {
            a.file = value;
            file = true;
        } else if (key == "--token") {
            a.token = value;
            // An empty token would be found in whatever text the state file holds, so it counts as
            // missing.
            token = !value.empty();
        } else if (key == "--reports") {
            a.reports = value;
            reports = true;
        } else if (key == "--name") {
            a.processName = value;
            name = !value.empty();
        } else if (key == "--passes") {
            auto n = number<int>(value);
            if (!n || *n < 0) return std::nullopt;
            a.passes = *n;
        } else {
            return std::nullopt;
        }
    }
    if (i >= arguments.size() || arguments[i] != "--") return std::nullopt;
    a.reopen.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
    if (!(pid && file && token && reports && name) || a.reopen.empty()) return std::nullopt;
    return a;
}

CrashWatchdog::Outcome CrashWatchdog::run(const Arguments& arguments) {
    // While the application runs, a second at a time: a stop or a new arming takes the token away.
    if (auto exit = processes::ProcessExit::watch(arguments.pid)) {
        while (!exit->wait(Seconds(1))) {
            if (!fileHolds(arguments.file, arguments.token)) return Outcome::disarmed;
        }
    }
    // The token may have gone after the last check of the loop, as when the application stops
    // normally and exits within that second.
    if (!fileHolds(arguments.file, arguments.token)) return Outcome::disarmed;
    // Killed or force-quit, it leaves no report, and the passes run out.
    for (int pass = 0; pass < arguments.passes; ++pass) {
        // Looks before it sleeps, so a report already written reopens at once. The start is tried
        // only once.
        if (reportFound(arguments)) return startDetached(arguments.reopen) ? Outcome::reopened : Outcome::reopenFailed;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return Outcome::noReport;
}

}  // namespace cantavo
