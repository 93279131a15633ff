/*
 * Records when a reported position last changed, so that a stalled player can be told from a
 * moving one.
 */
#include "audio/PlayerMotion.h"

namespace cantavo {

void PlayerMotion::note(double position, Date now) {
    std::lock_guard lock(lock_);
    // The first note after a reset counts as a move; a repeated position keeps the old time.
    if (!position_ || *position_ != position) movedAt_ = now;
    position_ = position;
}

void PlayerMotion::reset() {
    std::lock_guard lock(lock_);
    position_.reset();
    movedAt_.reset();
}

std::optional<double> PlayerMotion::position() const {
    std::lock_guard lock(lock_);
    return position_;
}

std::optional<Date> PlayerMotion::movedAt() const {
    std::lock_guard lock(lock_);
    return movedAt_;
}

bool PlayerMotion::movedWithin(Seconds within, Date now) const {
    std::lock_guard lock(lock_);
    return movedAt_ && Seconds(now - *movedAt_) < within;
}

}  // namespace cantavo
