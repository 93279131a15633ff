/*
 * Waits through a chain of timers: a shared record goes from one timer to the next until the boot
 * clock reaches the deadline.
 */
#include "checks/SuspendCountingWait.h"

#include <algorithm>
#include <memory>

namespace cantavo {
namespace {

constexpr Seconds kLongestStep{60};

struct Wait {
    PostBack::Handle handle;
    Seconds deadline;
    std::function<Seconds()> bootClock;
    std::function<void()> then;
};

void step(std::shared_ptr<Wait> wait) {
    const Seconds left = wait->deadline - wait->bootClock();
    if (left <= Seconds(0)) {
        wait->then();
        return;
    }
    // The captured pointer keeps the record alive while the timer is pending.
    wait->handle.postAfter(std::min(left, kLongestStep), [wait] { step(wait); });
}

}  // namespace

void afterCountingSuspend(const PostBack& postBack, Seconds total, std::function<Seconds()> bootClock,
                          std::function<void()> then) {
    // Braces evaluate from left to right, so the clock is read before it is moved away.
    auto wait =
        std::make_shared<Wait>(Wait{postBack.handle(), bootClock() + total, std::move(bootClock), std::move(then)});
    wait->handle.postAfter(std::min(total, kLongestStep), [wait] { step(wait); });
}

}  // namespace cantavo
