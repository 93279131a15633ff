#pragma once
// Reports one engine load when it ends: a session-log line and a usage event.
#include <functional>
#include <string>

#include "checks/HealthEvents.h"
#include "core/Time.h"

namespace cantavo {

class LoadTimer;
class SessionLog;

struct LoadReport {
    std::string what;  // the engine's short name ("whisper")
    Seconds elapsed{0};
    bool downloaded = false;

    static LoadReport of(const LoadTimer& timer, std::string what, Instant now);

    // "Loaded whisper in 12.3 s (downloaded first)".
    std::string logLine() const;
    LoadEvent event(Date now, std::string appVersion) const;

    // Writes the line to `log` and hands the event to `send`.
    void report(SessionLog& log, Date now, const std::string& appVersion,
                const std::function<void(LoadEvent)>& send) const;
};

}  // namespace cantavo
