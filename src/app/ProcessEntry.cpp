/*
 * Takes a command line through ordered stages, where each can end the process with an exit status:
 * helper mode, replay, help or version, launch options, display. What passes them all is gathered
 * into a Launch and moved into the application. opensWindows() answers in advance, without running
 * anything, whether run() would get as far as the launch options, so its tests must stay in step
 * with the stages of run(). A replay runs as a coroutine on a loop of the calling thread, which
 * blocks until the coroutine stops that loop.
 */
#include "app/ProcessEntry.h"

#include <algorithm>

#include "core/BuildInfo.h"
#include "core/MainExecutor.h"
#include "language/CurrentLanguagePack.h"
#include "launch/LaunchOptions.h"
#include "platform/system/CrashWatchdog.h"
#include "platform/system/Relauncher.h"
#include "replay/Replay.h"
#include "replay/ReplayEngines.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

// The options and environment are taken by value, so the coroutine frame owns them across
// suspensions. The two pointers refer to locals of runReplay(), which stay alive because it waits
// in loop.run(). The status is stored before the loop is stopped, since runReplay() reads it as
// soon as run() returns.
Task<void> runThenStop(ReplayOptions options, Replay::Environment environment, int* status, RunLoopExecutor* loop) {
    *status = co_await Replay::run(std::move(options), std::move(environment));
    loop->stop();
}

bool contains(const std::vector<std::string>& arguments, std::string_view argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// Only the first argument selects a helper mode; the same word later in the list does not.
bool isHelperMode(const std::vector<std::string>& arguments) {
    return !arguments.empty() && (arguments.front() == CrashWatchdog::kMode || arguments.front() == Relauncher::kMode);
}

bool asksForHelpOrVersion(const std::vector<std::string>& arguments) {
    return contains(arguments, "--help") || contains(arguments, "-h") || contains(arguments, "--version");
}

}  // namespace

std::string ProcessEntry::help() { return LaunchOptions::usage() + "\n\n" + ReplayOptions::usage(); }

std::string ProcessEntry::version() {
    return "Cantavo " + std::string(build::shortVersion()) + " (" + std::string(build::buildNumber()) + ")";
}

int ProcessEntry::runReplay(ReplayOptions options) {
    RunLoopExecutor loop;
    // The models live as long as the run.
    ReplayEngines engines(loop);
    // The run's pack is the application's current one unless --pack names another.
    Replay::Environment environment{&loop, ReplayConsole::standard(), engines.load(),
                                    [] { return std::chrono::system_clock::now(); },
                                    CurrentLanguagePack::shared().current()};
    // Counts as failure until the coroutine stores the replay's own status.
    int status = 1;
    auto handle = spawn(loop, runThenStop(std::move(options), std::move(environment), &status, &loop));
    loop.run();
    return status;
}

bool ProcessEntry::opensWindows(const std::vector<std::string>& arguments) {
    if (isHelperMode(arguments) || asksForHelpOrVersion(arguments)) return false;
    try {
        return !ReplayOptions::parse(arguments);
    } catch (const ReplayOptions::ParseError&) {
        // Refused replay arguments need no window either: run() parses them again and prints the
        // error.
        return false;
    }
}

std::optional<int> ProcessEntry::runHelperMode(const std::vector<std::string>& arguments) {
    if (!isHelperMode(arguments)) return std::nullopt;
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (arguments.front() == CrashWatchdog::kMode) {
        auto watchdog = CrashWatchdog::parse(rest);
        if (!watchdog) return 2;
        // Only a failed reopening gives 1; every other outcome of the watchdog ends with 0.
        return CrashWatchdog::run(*watchdog) == CrashWatchdog::Outcome::reopenFailed ? 1 : 0;
    }
    if (arguments.front() == Relauncher::kMode) {
        auto relaunch = Relauncher::parse(rest);
        if (!relaunch) return 2;
        return Relauncher::run(*relaunch) ? 0 : 1;
    }
    return std::nullopt;
}

int ProcessEntry::run(const std::vector<std::string>& arguments, Environment& environment) {
    // Comes before the crash report writer is installed, so a helper process returns without
    // installing one here.
    if (auto status = runHelperMode(arguments)) return *status;
    if (environment.installCrashReports) environment.installCrashReports();

    // A replay run needs no window: the replay's parser alone judges an argument list that asks
    // for one.
    std::optional<ReplayOptions> replay;
    try {
        replay = ReplayOptions::parse(arguments);
    } catch (const ReplayOptions::ParseError& error) {
        // The parser reports a request for replay help as an exception too, so it is sorted out
        // here: its text goes to standard output with status 0, whereas a real error goes to
        // standard error with status 2.
        if (error.kind() == ReplayOptions::ParseError::Kind::help) {
            environment.out(error.description() + "\n");
            return 0;
        }
        environment.err(error.description() + "\n");
        return 2;
    }
    if (replay) return environment.runReplay(std::move(*replay));

    // The first match in argument order wins: "--version --help" prints the version.
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            environment.out(help() + "\n");
            return 0;
        }
        if (argument == "--version") {
            environment.out(version() + "\n");
            return 0;
        }
    }

    std::optional<LaunchOptions> options;
    try {
        options = LaunchOptions::parse(arguments);
    } catch (const LaunchOptions::LaunchError& error) {
        environment.err(error.description() + "\n");
        return 2;
    }
    // Without a display the application cannot start: the relaunch state and the crash state stay
    // for a launch that can.
    if (!environment.hasDisplay()) return environment.noDisplay();

    Launch launch;
    Settings& defaults = environment.defaults();
    // Only a launch without command-line options restores the relaunch state and decides about a
    // crash; the relaunch state itself does not prevent the decision.
    launch.handOver.options = options ? options : LaunchOptions::takeRelaunchState(defaults);
    // Tests the parsed options, not the hand-over's, which may by now hold a restored relaunch
    // state. The watchdog's argument is looked up in the raw list because there are no parsed
    // options on this branch.
    if (!options) {
        auto decision = environment.decideCrash(environment.crashResumeFile, environment.crashReports,
                                                environment.processName, defaults, environment.now());
        launch.handOver.crash = CrashResume::HandOver{decision, contains(arguments, CrashResume::kWatchdogArgument)};
    }
    launch.recoveryScan = environment.startRecoveryScan(environment.now());
    // Moved because the scan's jthread makes Launch impossible to copy; the running scan goes with
    // it.
    return environment.runApplication(std::move(launch));
}

}  // namespace cantavo
