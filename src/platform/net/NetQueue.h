#pragma once
// A serial queue for network work: one thread of its own runs an event loop, and every job, timer
// and connection callback of the queue runs there, one at a time, in order. The thread is joined by
// stop() (or when the queue goes); jobs posted after that are dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cantavo::net {

class NetQueue {
public:
    using Job = std::function<void()>;
    using TimerId = std::uint64_t;

    // `label` names the thread ("<bundle id>.stream-feed"); the thread starts at once.
    explicit NetQueue(std::string label);
    ~NetQueue();
    NetQueue(const NetQueue&) = delete;
    NetQueue& operator=(const NetQueue&) = delete;

    // From any thread.
    void post(Job job);
    // From any thread but the queue's own: runs the job on the queue and returns when it ran
    // (at once, without running it, once the queue stopped).
    void runAndWait(Job job);
    // Ends the loop and joins the thread; pending jobs and timers are dropped. Idempotent; not
    // from the queue itself.
    void stop();

    // On the queue only: runs the job once `seconds` have passed, unless cancelled first.
    TimerId postAfter(double seconds, Job job);
    // On the queue only: nothing when the timer ran or was cancelled already.
    void cancel(TimerId id);

    bool isCurrent() const;
    const std::string& label() const { return label_; }
    // Seconds of this computer's monotonic clock.
    static double uptime();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::string label_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo::net
