/*
 * Connects the entry's decisions to the real process: its standard streams, environment variables,
 * settings file and program image. main() first asks whether the arguments open windows; if so,
 * the process is replaced by the application's program with the same argv. Otherwise it fills an
 * Environment and lets ProcessEntry::run() do the work in this process. The settings live in a
 * pointer owned by main() and are opened on first use.
 */
#include "app/ProcessMain.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/RecordingRecoveryScan.h"
#include "core/BuildInfo.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "launch/CrashResume.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "platform/system/CrashReports.h"

namespace cantavo {
namespace {

// One write may take only part of the text, so the loop goes on from what was accepted: if 60 of
// 100 bytes are taken, the next call offers the other 40. A result of zero or less gives up the
// rest without telling the caller.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A variable that is set but empty counts as missing. QT_QPA_PLATFORM is accepted as well because
// it can select a Qt platform that needs no display server.
bool hasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// The application cannot show its windows: says so, with the app log for whoever looks into it.
int withoutDisplay() {
    // The start lines and the notice are logged before the snapshot is taken, so that it can
    // include them.
    ProcessMain::logStart();
    DiagnosticLog("app").notice("No display: nothing to show");
    SessionLog& log = SessionLog::shared();
    auto written = log.snapshot(log.now(), SessionLog::environment());
    writeAll(STDERR_FILENO, "Cantavo needs a display to show its windows. App log: " +
                                (written ? written->string() : std::string("(could not be written)")) + "\n");
    return 1;
}

// Becomes the application's program, beside this one; returns only when it cannot.
int openWindows(char** argv) {
    std::error_code error;
    // The link names the running executable whatever argv[0] or the working directory says. If it
    // cannot be read, the path has no folder to build on, so execv is skipped and the link's error
    // is reported.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path program = self.parent_path() / ProcessMain::kApplicationProgram;
    if (!error) ::execv(program.c_str(), argv);
    // errno is read directly after execv, before another call can change it.
    const std::string reason = error ? error.message() : std::strerror(errno);
    writeAll(STDERR_FILENO, "Cantavo cannot open its windows: " + program.string() + ": " + reason + "\n");
    return 1;
}

}  // namespace

void ProcessMain::logStart() {
    DiagnosticLog app("app");
    app.notice("Cantavo " + std::string(build::shortVersion()) + " (" + std::string(build::buildNumber()) +
               ") started");
    for (auto& line : SessionLog::environment()) app.notice(line);
    SessionLog::shared().prepareFolder();
}

// The defaults function keeps a reference to `opened`, so that pointer must outlive the returned
// environment. The first call opens the file and later calls return the same object.
// runApplication is left empty for the caller to set.
ProcessEntry::Environment ProcessMain::environment(std::unique_ptr<Settings>& opened) {
    ProcessEntry::Environment environment;
    environment.out = [](const std::string& text) { writeAll(STDOUT_FILENO, text); };
    environment.err = [](const std::string& text) { writeAll(STDERR_FILENO, text); };
    environment.runReplay = ProcessEntry::runReplay;
    environment.defaults = [&opened]() -> Settings& {
        if (!opened) {
            opened = Settings::openFile(folders::settings() / "settings.json",
                                        [](const std::string& problem) { DiagnosticLog("app").error(problem); });
        }
        return *opened;
    };
    environment.hasDisplay = hasDisplay;
    environment.noDisplay = withoutDisplay;
    environment.decideCrash = [](const std::filesystem::path& file, const std::filesystem::path& reports,
                                 const std::string& processName, Settings& defaults,
                                 Date now) { return CrashResume::atLaunch(file, reports, processName, defaults, now); };
    environment.startRecoveryScan = RecordingRecoveryScan::start;
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.crashResumeFile = CrashResume::standardFile();
    environment.crashReports = CrashResume::reportsFolder();
    environment.processName = CrashResume::kProcessName;
    environment.installCrashReports = [] {
        CrashReports::installWriter(CrashResume::reportsFolder(), CrashResume::kProcessName);
    };
    return environment;
}

int ProcessMain::main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (ProcessEntry::opensWindows(arguments)) return openWindows(argv);
    // Declared before the environment, whose defaults function refers to it, and so destroyed
    // after it.
    std::unique_ptr<Settings> defaults;
    ProcessEntry::Environment environment = ProcessMain::environment(defaults);
    // Not reached: the arguments that open windows went to the application's program above.
    environment.runApplication = [argv](ProcessEntry::Launch) { return openWindows(argv); };
    return ProcessEntry::run(arguments, environment);
}

}  // namespace cantavo
