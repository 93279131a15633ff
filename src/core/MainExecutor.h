#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Time.h"

namespace cantavo {

class WorkerPool;

// The main actor: runs posted jobs one at a time, in order, on one thread, and jobs posted
// with a delay once the executor's clock reaches their time. post, postAfter and cancel may
// be called from any thread.
//
// Work its tasks run away from it (on its worker pool or on threads of their own) belongs to the
// executor: when it ends, that work is cancelled and waited for, and what it posts back from then
// on is dropped, so nothing ever posts to an executor that is gone.
class MainExecutor {
public:
    using Job = std::function<void()>;
    using TimerId = std::uint64_t;

    MainExecutor();
    virtual ~MainExecutor();
    MainExecutor(const MainExecutor&) = delete;
    MainExecutor& operator=(const MainExecutor&) = delete;

    void post(Job job);
    TimerId postAfter(Seconds delay, Job job);
    // Drops a delayed job that has not run yet; nothing when it ran or was cancelled already.
    void cancel(TimerId id);

    virtual Instant now() const = 0;  // the executor's monotonic clock
    virtual Date date() const = 0;    // calendar time on the same clock

    // True on the executor's thread: the one that runs its jobs (for a manual executor, the thread
    // that made it and drives it), and while any thread runs one of its jobs.
    bool isCurrent() const;

    // Work running elsewhere that will post back (a background step of a task). A manual executor
    // waits for it before calling itself idle, so tests stay exact without sleeping.
    void beginOutsideWork();
    void endOutsideWork();
    // Posts the job that finishes a piece of outside work and ends it, in one step.
    void postAndEndOutsideWork(Job job);

    // Runs a short job on the executor's worker pool (made on first use, sized to the machine).
    void runOnWorkerPool(Job job);
    // Runs `work` on a thread of its own, for long blocking work. When the executor ends, `cancel`
    // is raised and the thread joined.
    void runOnOwnThread(std::shared_ptr<std::atomic<bool>> cancel, Job work);

protected:
    // Ends the work away from the executor: raises the cancel flag of every thread of its own, waits
    // for those threads and for the worker pool, and drops what they post from then on. Each
    // executor's destructor calls it first, while the whole executor still stands.
    void shutDown();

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
    bool closing_ = false;
    std::atomic<std::thread::id> thread_;

    class CurrentScope {
    public:
        explicit CurrentScope(MainExecutor* e);
        ~CurrentScope();

    private:
        MainExecutor* previous_;
    };

private:
    struct OwnThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workMutex_;  // guards the two below; never held with mutex_
    std::vector<OwnThread> threads_;
    std::unique_ptr<WorkerPool> pool_;
};

// A plain run loop on the real clock, for command-line runs.
class RunLoopExecutor : public MainExecutor {
public:
    ~RunLoopExecutor() override;
    Instant now() const override;
    Date date() const override;
    // Runs jobs on the calling thread (which becomes the executor's thread) until stop() is called.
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
    ~ManualExecutor() override;
    Instant now() const override;
    Date date() const override;

    // Runs jobs and due timers until none is left and no outside work is pending.
    void runUntilIdle();
    // Runs jobs and due timers until `done` holds, waiting in real time (at most `limit`) for the
    // jobs other threads post, for work that posts when it pleases (a connection's frames); the
    // clock does not move. Whether `done` came to hold.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Runs the jobs and timers ready now, without waiting for outside work; returns how many ran.
    using MainExecutor::runReady;
    // Moves the clock forward by `by`, running every timer at its own time on the way.
    void advance(Seconds by);
    // The same without waiting for outside work: what runs on the way is what is ready or due
    // then. For work held elsewhere on purpose (a stage held at a gate), which advance() would
    // wait for without end.
    void advanceWhileHeld(Seconds by);

private:
    void setNow(Instant t);
    std::atomic<Instant::rep> nowTicks_;
    Date dateAtStart_;
    Instant start_;
};

}  // namespace cantavo
