#pragma once
#include <string>
#include <string_view>

namespace cantavo {

class SessionLog;

// A subsystem's logging front end: each line goes to the system log (syslog, identified by the
// application id, tagged with the category) and to the session log, time-stamped now.
// Never fails.
class DiagnosticLog {
public:
    explicit DiagnosticLog(std::string category);
    DiagnosticLog(std::string category, SessionLog& file);

    void notice(std::string_view text) const;
    void debug(std::string_view text) const;
    // The session log line reads "ERROR: " + text.
    void error(std::string_view text) const;

    const std::string& category() const { return category_; }
    SessionLog& file() const { return *file_; }

private:
    void toSystemLog(int priority, std::string_view text) const;
    std::string category_;
    SessionLog* file_;
};

}  // namespace cantavo
