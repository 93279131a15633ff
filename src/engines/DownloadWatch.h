#pragma once
#include <mutex>
#include <optional>
#include <utility>

#include "core/Time.h"

namespace cantavo {

// Watches one load's download for stalls and for attempts that start over. The mirror attempt and
// the model-hub attempt of a load share one watch. Safe from any thread: the downloader reports
// progress on its own threads while the watchdog checks for stalls.
class DownloadWatch {
public:
    explicit DownloadWatch(Date created) : moved_(created) {}

    // Notes a reported fraction. When it is greater than the highest seen, it becomes the shown
    // fraction and clears a reported stall, whose whole seconds are given back; otherwise nothing
    // changes. Returns (shown fraction, seconds of the stall that just ended).
    std::pair<double, std::optional<long>> progress(double fraction, Date now);

    // True once for a run of fractions below the shown one: the attempt was dropped and started
    // again. Cleared by forward progress.
    bool noteStepBack(double fraction);

    // The shown fraction, once, when `after` or more has passed since the last forward progress;
    // again only after forward progress has cleared the stall.
    std::optional<double> noteStall(Date now, Seconds after);

    double shown() const;

private:
    mutable std::mutex lock_;
    double shown_ = 0;
    Date moved_;
    bool stalled_ = false;
    bool restarted_ = false;
};

}  // namespace cantavo
