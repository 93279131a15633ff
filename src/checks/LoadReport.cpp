/*
 * Turns a load timer's figures into a log line and a usage event, both built from the same stored
 * values.
 */
#include "checks/LoadReport.h"

#include <cmath>
#include <cstdio>

#include "engines/LoadTimer.h"
#include "log/SessionLog.h"

namespace cantavo {

LoadReport LoadReport::of(const LoadTimer& timer, std::string what, Instant now) {
    return LoadReport{std::move(what), timer.elapsed(now), timer.downloaded()};
}

std::string LoadReport::logLine() const {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", elapsed.count());
    return "Loaded " + what + " in " + seconds + " s" + (downloaded ? " (downloaded first)" : "");
}

LoadEvent LoadReport::event(Date now, std::string appVersion) const {
    LoadEvent e;
    e.time = now;
    e.appVersion = std::move(appVersion);
    e.engine = what;
    // Rounded to tenths to match the precision of the log line: 12.34 s is sent as 12.3.
    e.seconds = std::round(elapsed.count() * 10) / 10;
    e.downloaded = downloaded;
    return e;
}

void LoadReport::report(SessionLog& log, Date now, const std::string& appVersion,
                        const std::function<void(LoadEvent)>& send) const {
    log.write(logLine(), now);
    // An empty send is allowed: the line is still logged and no event is built.
    if (send) send(event(now, appVersion));
}

}  // namespace cantavo
