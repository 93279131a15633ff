#pragma once
// The process entry: one executable is both the replay command and the windowed application. The
// entry chooses between them, turns the command line, the relaunch state and the crash decision
// into what the main window takes when it first shows, starts the repair of recordings a crash cut
// off, and hands over to the application. Everything here runs on the main thread before any
// window exists.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CantavoApp.h"
#include "core/Time.h"
#include "launch/CrashResume.h"
#include "replay/ReplayOptions.h"

namespace cantavo {

class Settings;

class ProcessEntry {
public:
    // What the application is started with.
    struct Launch {
        CantavoApp::HandOver handOver;
        std::jthread recoveryScan;  // the application keeps it; its end stops and joins the scan
    };

    struct Environment {
        std::function<void(const std::string&)> out;  // the standard output stream
        std::function<void(const std::string&)> err;  // the standard error stream
        // Runs a replay; gives the exit status.
        std::function<int(ReplayOptions)> runReplay;
        // The standard per-user defaults, opened when first asked for: a command line that is
        // refused, a request for help and a start without a display read no stored state.
        std::function<Settings&()> defaults;
        std::function<bool()> hasDisplay;
        // Tells the operator that the application needs a display; gives the exit status.
        std::function<int()> noDisplay;
        std::function<CrashResume::Decision(const std::filesystem::path& file, const std::filesystem::path& reports,
                                            const std::string& processName, Settings& defaults, Date now)>
            decideCrash;
        std::function<std::jthread(Date launchedAt)> startRecoveryScan;
        // Runs the application until it ends; gives the exit status.
        std::function<int(Launch)> runApplication;
        std::function<Date()> now;
        std::filesystem::path crashResumeFile;
        std::filesystem::path crashReports;
        std::string processName;
        // Makes this process write a crash report when it crashes; none in tests.
        std::function<void()> installCrashReports;
    };

    // Decides and runs; gives the process's exit status. `arguments` leave out the program path.
    // The processes the application leaves behind (the crash watchdog, the relauncher) are modes
    // of this executable, chosen by the first argument before any parser reads the command line.
    static int run(const std::vector<std::string>& arguments, Environment& environment);

    // Whether the arguments start the windowed application, rather than a replay, a helper mode,
    // help or the version (or a refusal of the replay's arguments): what run() does with them
    // otherwise needs no window toolkit, and the executable loads the application's windows only
    // for this.
    static bool opensWindows(const std::vector<std::string>& arguments);

    // Runs the mode the first argument names; nothing when it names none. Gives the exit status:
    // 2 for the mode's arguments not reading.
    static std::optional<int> runHelperMode(const std::vector<std::string>& arguments);

    // What --help prints: the usage of the application and of replay mode.
    static std::string help();
    // What --version prints: "Cantavo <version> (<build>)".
    static std::string version();

    // A replay on a run loop of this thread with this computer's engines; gives its exit status.
    static int runReplay(ReplayOptions options);
};

}  // namespace cantavo
