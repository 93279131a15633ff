#pragma once
// The crash watchdog: a process of its own, started while captions run, that outlives the
// application. It waits for the application to end; when the crash-resume file still holds the
// token of its arming and a crash report names the ended process, it opens the application again.
// The application starts it as a mode of its own executable, with an argument list.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

struct CrashWatchdog {
    // The first argument that starts the executable as the watchdog.
    static constexpr std::string_view kMode = "--crash-watchdog";
    // Report passes, one second apart, after the application ended.
    static constexpr int kPasses = 60;

    struct Arguments {
        pid_t pid = 0;
        std::filesystem::path file;     // the crash-resume state file
        std::string token;              // this arming's token
        std::filesystem::path reports;  // the crash-report folder
        std::string processName;        // reports are "<processName>-*.ips"
        int passes = kPasses;
        std::vector<std::string> reopen;  // the program and its arguments that reopen the application

        bool operator==(const Arguments&) const = default;
    };

    enum class Outcome {
        disarmed,      // the file lost the token: a normal stop or quit, or a new arming
        reopened,      // the application was started again
        reopenFailed,  // it could not be started
        noReport,      // no report named the process within the passes: killed, not crashed
    };

    // The arguments after the program path, the mode first.
    static std::vector<std::string> commandLine(const Arguments& arguments);
    // Reads the arguments after the mode; nothing when they are not the watchdog's.
    static std::optional<Arguments> parse(const std::vector<std::string>& arguments);

    // Watches until one of the outcomes.
    static Outcome run(const Arguments& arguments);
};

}  // namespace cantavo
