/*
 * Fixes a deadline on the boot clock and reads that clock again after every short sleep; a total
 * of zero or less returns without sleeping.
 */
#include "checks/SuspendCountingSleep.h"

#include <algorithm>

namespace cantavo {

Task<void> sleepCountingSuspend(Seconds total, std::function<Seconds()> bootClock) {
    constexpr Seconds kLongestStep{60};
    const Seconds deadline = bootClock() + total;
    for (;;) {
        const Seconds left = deadline - bootClock();
        if (left <= Seconds(0)) co_return;
        co_await sleepFor(std::min(left, kLongestStep));
    }
}

}  // namespace cantavo
