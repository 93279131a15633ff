/*
 * Reads CLOCK_BOOTTIME and joins its seconds and nanoseconds into one fractional count of seconds.
 */
#include "platform/system/BootClock.h"

#include <time.h>

namespace cantavo {

Seconds bootClockNow() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return Seconds(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
}

}  // namespace cantavo
