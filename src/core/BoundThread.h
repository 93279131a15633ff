#pragma once
// The thread an object that has no queue of its own is confined to: the thread of its first
// checked call. An object used from one serial queue only (a stage of the caption pipeline) is
// built on one thread and handed to its queue; it cannot name that queue, so it learns it.
//
//   BoundThread thread_;
//   void Stage::run() { CANTAVO_ASSERT_ON(thread_); ... }
//
// Binding and checking happen only where CANTAVO_ASSERT_ON evaluates (checked builds).
#include <atomic>
#include <thread>

namespace cantavo {

class BoundThread {
public:
    BoundThread() = default;
    // A copy is a new object: the thread of its own first call owns it.
    BoundThread(const BoundThread&) noexcept {}
    // An object assigned to keeps the thread it is bound to.
    BoundThread& operator=(const BoundThread&) noexcept { return *this; }

    // True on the thread the first call came from, which this call binds when it is the first.
    bool isCurrent() const {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id bound;
        if (bound_.compare_exchange_strong(bound, self)) return true;
        return bound == self;
    }

private:
    mutable std::atomic<std::thread::id> bound_{};
};

}  // namespace cantavo
