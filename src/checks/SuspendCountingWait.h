#pragma once
#include <functional>

#include "core/PostBack.h"
#include "core/Time.h"

namespace cantavo {

// Runs `then` once `total` has passed on `bootClock`, which counts time asleep (CLOCK_BOOTTIME),
// checking in executor steps of at most 60 s: the executor's clock stops while the computer
// sleeps, so a wait of an hour that spans a night ends within a minute of waking. The steps are
// timers of `postBack`: when its owner goes, the wait ends with nothing left behind.
void afterCountingSuspend(const PostBack& postBack, Seconds total, std::function<Seconds()> bootClock,
                          std::function<void()> then);

}  // namespace cantavo
