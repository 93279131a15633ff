#pragma once
// The application reopening itself: it saves the operator's main choices, starts a small process
// that waits for this one to end and then opens the application again, and quits through the
// normal quit path (the session is stopped and finished, the logs get their upload wait).
// Main executor only.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ShellServices.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

class MainExecutor;

class AppRelaunch final : public shell::AppRelaunch {
public:
    struct Environment {
        MainExecutor* executor = nullptr;
        SessionLog* log = nullptr;
        std::filesystem::path executable;  // this program: the relauncher is a mode of it
        pid_t pid = 0;                     // this process
        // Starts a program that outlives this process; false when it could not be started.
        std::function<bool(const std::vector<std::string>&)> spawn;
        // Asks the application to quit through its normal path.
        std::function<void()> terminate;
    };

    // A relaunch of this process and program.
    static Environment standard(MainExecutor& executor, SessionLog& log, std::function<void()> terminate);

    explicit AppRelaunch(Environment environment);

    // Until the main window first shows, saving the choices does nothing.
    void setSaveChoices(std::function<void()> action) override;
    // Relaunches now; when the waiting process cannot start, logs why and keeps running.
    void now();

private:
    Environment environment_;
    DiagnosticLog appLog_;
    std::function<void()> saveChoices_ = [] {};
};

}  // namespace cantavo
