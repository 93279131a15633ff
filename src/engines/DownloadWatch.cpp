/*
 * Tracks the highest fraction and when it last rose; the two flags let noteStall and noteStepBack
 * report once each until progress clears them.
 */
#include "engines/DownloadWatch.h"

#include <chrono>

namespace cantavo {

std::pair<double, std::optional<long>> DownloadWatch::progress(double fraction, Date now) {
    std::lock_guard guard(lock_);
    if (!(fraction > shown_)) return {shown_, std::nullopt};
    std::optional<long> stall;
    // Counted from the last rise, not from when the stall was noted: a rise at 10 s and the next
    // at 45.7 s give 35.
    if (stalled_) stall = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - moved_).count());
    shown_ = fraction;
    moved_ = now;
    stalled_ = false;
    restarted_ = false;
    return {shown_, stall};
}

bool DownloadWatch::noteStepBack(double fraction) {
    std::lock_guard guard(lock_);
    if (fraction < shown_ && !restarted_) {
        restarted_ = true;
        return true;
    }
    return false;
}

std::optional<double> DownloadWatch::noteStall(Date now, Seconds after) {
    std::lock_guard guard(lock_);
    if (stalled_ || now - moved_ < std::chrono::duration_cast<Date::duration>(after)) return std::nullopt;
    stalled_ = true;
    return shown_;
}

double DownloadWatch::shown() const {
    std::lock_guard guard(lock_);
    return shown_;
}

}  // namespace cantavo
