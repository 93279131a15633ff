#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "core/Time.h"

namespace cantavo {

// The main actor: runs posted jobs one at a time, in order, on one thread, and jobs posted
// with a delay once the executor's clock reaches their time. post, postAfter and cancel may
// be called from any thread.
class MainExecutor {
public:
    using Job = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~MainExecutor() = default;

    void post(Job job);
    TimerId postAfter(Seconds delay, Job job);
    // Drops a delayed job that has not run yet; nothing when it ran or was cancelled already.
    void cancel(TimerId id);

    virtual Instant now() const = 0;  // the executor's monotonic clock
    virtual Date date() const = 0;    // calendar time on the same clock

    // True on the thread that runs this executor's jobs, while it runs them.
    bool isCurrent() const;

    // Work running elsewhere that will post back (a background step of a task). A manual executor
    // waits for it before calling itself idle, so tests stay exact without sleeping.
    void beginOutsideWork();
    void endOutsideWork();
    // Posts the job that finishes a piece of outside work and ends it, in one step.
    void postAndEndOutsideWork(Job job);

protected:
    // Called with the lock held whenever work arrives: an executor driven by another event loop
    // nudges that loop here (without taking the lock again).
    virtual void wake() {}

    // Runs every job that is ready now and every timer due at now(); returns how many ran.
    std::size_t runReady();
    // The time of the earliest pending timer, if any.
    bool nextTimer(Instant& when) const;
    bool hasReadyJobs() const;
    // Blocks until a job is posted, a timer can be due by `deadline`, or outside work ends.
    void waitForWork(std::unique_lock<std::mutex>& lock, Instant deadline, bool realTime);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> ready_;
    std::map<std::pair<Instant, TimerId>, Job> timers_;
    std::map<TimerId, Instant> timerTimes_;
    TimerId nextId_ = 1;
    int outsideWork_ = 0;

    class CurrentScope {
    public:
        explicit CurrentScope(MainExecutor* e);
        ~CurrentScope();

    private:
        MainExecutor* previous_;
    };
};

// A plain run loop on the real clock, for command-line runs.
class RunLoopExecutor : public MainExecutor {
public:
    Instant now() const override;
    Date date() const override;
    // Runs jobs on the calling thread until stop() is called.
    void run();
    void stop();

protected:
    void wake() override;

private:
    bool stopped_ = false;
};

// A manual executor with a fake clock, for tests: nothing runs until the test says so,
// and time moves only by advance().
class ManualExecutor : public MainExecutor {
public:
    explicit ManualExecutor(Date start = Date(std::chrono::seconds(1'800'000'000)));
    Instant now() const override;
    Date date() const override;

    // Runs jobs and due timers until none is left and no outside work is pending.
    void runUntilIdle();
    // Moves the clock forward by `by`, running every timer at its own time on the way.
    void advance(Seconds by);

private:
    void setNow(Instant t);
    std::atomic<Instant::rep> nowTicks_;
    Date dateAtStart_;
    Instant start_;
};

}  // namespace cantavo
