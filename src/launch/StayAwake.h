#pragma once
// Keeps this computer and its displays from sleeping while captions run: one hold from the first
// call that turns it on to the next that turns it off, and one log line per change. The session
// controller calls set() whenever its running state changes. Main executor only.
#include <functional>
#include <memory>
#include <string>

#include "log/DiagnosticLog.h"

namespace cantavo {

class MainExecutor;

class StayAwake {
public:
    // What one hold took.
    struct Activity {
        std::shared_ptr<void> token;  // none: nothing could be held
        bool keepsComputerAwake = false;
        bool keepsDisplaysOn = false;
        std::string problems;  // why a part could not be held
    };
    using Begin = std::function<Activity(const std::string& reason)>;
    using End = std::function<void(std::shared_ptr<void> token)>;

    // Over logind's sleep inhibitor and the desktop's idle inhibitor; released when the token goes.
    static Activity systemHold(const std::string& reason);

    StayAwake(
        MainExecutor& executor, DiagnosticLog log, Begin begin = systemHold, End end = [](std::shared_ptr<void>) {});

    void set(bool on, const std::string& reason);
    bool holds() const { return static_cast<bool>(activity_); }

private:
    MainExecutor& executor_;
    DiagnosticLog log_;
    Begin begin_;
    End end_;
    std::shared_ptr<void> activity_;
    // Nothing could be held since the last turn on: no new attempt, and no new line, until off.
    bool failed_ = false;
};

}  // namespace cantavo
