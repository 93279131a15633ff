#pragma once
#include <mutex>
#include <optional>

#include "core/Time.h"

namespace cantavo {

// Where the web player was last and when it last moved. Guarded by its own lock.
class PlayerMotion {
public:
    // Stores the position and, when it differs from the last one, stamps `now` as the last move.
    void note(double position, Date now);
    // Forgets the position and the time.
    void reset();
    std::optional<double> position() const;
    std::optional<Date> movedAt() const;
    // The player moved less than `within` before `now`.
    bool movedWithin(Seconds within, Date now) const;

private:
    mutable std::mutex lock_;
    std::optional<double> position_;
    std::optional<Date> movedAt_;
};

}  // namespace cantavo
