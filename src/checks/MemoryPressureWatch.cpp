/*
 * Keeps the worst alarm level and a count in a block shared with the alarm source's callback, with
 * each access under the block's lock. The level only rises, so a new session needs a new watch.
 */
#include "checks/MemoryPressureWatch.h"

#include <algorithm>

namespace cantavo {

MemoryPressureWatch::MemoryPressureWatch() : MemoryPressureWatch(MemoryAlarms::Sources()) {}

MemoryPressureWatch::MemoryPressureWatch(const MemoryAlarms::Sources& sources) {
    // The callback holds a weak pointer instead of this, so an alarm that finds the block gone
    // returns without touching the watch.
    std::weak_ptr<Shared> weak = shared_;
    source_ = MemoryAlarms::start(
        [weak](MemoryAlarms::Level alarm) {
            auto shared = weak.lock();
            if (!shared) return;
            const Pressure level = alarm == MemoryAlarms::Level::critical ? Pressure::critical : Pressure::warning;
            std::lock_guard guard(shared->lock);
            shared->worstSeen = std::max(shared->worstSeen, level);
            ++shared->heard;
        },
        sources);
}

MemoryPressureWatch::~MemoryPressureWatch() { source_.reset(); }

MemoryPressureWatch::Pressure MemoryPressureWatch::worstSeen() const {
    std::lock_guard guard(shared_->lock);
    return shared_->worstSeen;
}

int MemoryPressureWatch::alarmsHeard() const {
    std::lock_guard guard(shared_->lock);
    return shared_->heard;
}

bool MemoryPressureWatch::listening() const { return source_ != nullptr; }

}  // namespace cantavo
