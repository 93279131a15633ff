#pragma once
#include "core/Time.h"

namespace cantavo {

// Time since boot, counting the time this computer slept (CLOCK_BOOTTIME), which the executors'
// monotonic clock does not.
Seconds bootClockNow();

}  // namespace cantavo
