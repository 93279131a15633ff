#pragma once
#include <functional>

#include "core/Task.h"
#include "core/Time.h"

namespace cantavo {

// Sleeps until `total` has passed on `bootClock`, which counts time asleep (CLOCK_BOOTTIME), in
// executor steps of at most 60 s: the executor's clock stops while the computer sleeps, so a
// wait of an hour that spans a night ends within a minute of waking.
Task<void> sleepCountingSuspend(Seconds total, std::function<Seconds()> bootClock);

}  // namespace cantavo
