#pragma once
// The crash watch: while captions run it keeps the crash-resume state file and a watchdog process
// that reopens the application when it crashes, so that a crash during a service does not leave
// the screens without captions. A normal stop or quit disarms it: the file goes, and the watchdog,
// no longer finding its token there, ends by itself. Main executor only.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launch/CrashResume.h"

namespace cantavo {

class MainExecutor;
class SessionLog;

class CrashWatch final {
public:
    struct Environment {
        MainExecutor* executor = nullptr;
        SessionLog* log = nullptr;
        std::filesystem::path file;     // the crash-resume state file
        std::filesystem::path reports;  // the crash-report folder
        std::string processName;        // the name the crash reports carry
        // This program: the watchdog is a mode of it, and it is what the watchdog reopens.
        std::filesystem::path executable;
        pid_t pid = 0;  // this process
        int passes = 60;
        // Starts a program that outlives this process; false when it could not be started.
        std::function<bool(const std::vector<std::string>&)> spawn;
    };

    // A watch over this process, its program and the application's files.
    static Environment standard(MainExecutor& executor, SessionLog& log);

    explicit CrashWatch(Environment environment);

    // Writes the running session's state under a new token and starts a watchdog for it.
    void arm(CrashResume::State state);
    // Rewrites the state only when something besides the "updated" time changed.
    void update(CrashResume::State state);
    void disarm();

    const std::optional<std::string>& token() const { return token_; }
    const std::optional<CrashResume::State>& last() const { return last_; }

    // The program and arguments that reopen the application after a crash, marked as the
    // watchdog's relaunch.
    static std::vector<std::string> reopenCommand(const std::filesystem::path& executable);

private:
    void note(const std::string& line) const;

    Environment environment_;
    std::optional<std::string> token_;
    std::optional<CrashResume::State> last_;
};

}  // namespace cantavo
