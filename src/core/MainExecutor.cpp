/*
 * Keeps posted jobs in a queue and delayed ones in a map sorted by due time, both guarded by
 * mutex_, and hands them to runReady(), which runs them one by one with the lock released.
 * Posting, ending outside work and stopping signal changed_, on which the run loop and the manual
 * executor sleep. Work on other threads comes back through the same queue, counted by outsideWork_
 * so that the manual executor knows when more is still to come. The two executors differ in their
 * clock and in who drives runReady().
 */
#include "core/MainExecutor.h"

#include <algorithm>

#include "core/WorkerPool.h"

namespace cantavo {
namespace {
// The executor whose jobs this thread is running right now, null outside runReady().
thread_local MainExecutor* tCurrent = nullptr;
}

// Scopes nest: a job that drives a second executor gets the first one back as current when the
// inner scope ends.
MainExecutor::CurrentScope::CurrentScope(MainExecutor* e) : previous_(tCurrent) { tCurrent = e; }
MainExecutor::CurrentScope::~CurrentScope() { tCurrent = previous_; }

MainExecutor::MainExecutor() : thread_(std::this_thread::get_id()) {}

MainExecutor::~MainExecutor() { shutDown(); }

bool MainExecutor::isCurrent() const { return tCurrent == this || thread_.load() == std::this_thread::get_id(); }

void MainExecutor::runOnWorkerPool(Job job) {
    std::lock_guard lock(workMutex_);
    // hardware_concurrency() may return 0 when the count is unknown, so the pool gets at least two
    // threads: 0 and 1 give 2, 8 gives 8.
    if (!pool_) pool_ = std::make_unique<WorkerPool>(std::max(2u, std::thread::hardware_concurrency()));
    pool_->submit(std::move(job));
}

void MainExecutor::runOnOwnThread(std::shared_ptr<std::atomic<bool>> cancel, Job work) {
    std::lock_guard lock(workMutex_);
    // Threads that finished are joined here, so the list holds only running ones and a few ending.
    std::erase_if(threads_, [](OwnThread& t) {
        if (!t.done->load()) return false;
        t.thread.join();
        return true;
    });
    // Shared by the thread and its list entry, since either may outlive the other's use of it. It
    // is set as the thread's last step, so joining a thread marked done waits for hardly more than
    // its exit.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
        work();
        done->store(true);
    });
    threads_.push_back({std::move(thread), std::move(cancel), std::move(done)});
}

void MainExecutor::shutDown() {
    {
        // closing_ goes up before any thread is waited for, so a job that outside work posts while
        // ending is dropped. It also makes a second call return at once: each derived destructor
        // calls this, and then the base destructor does.
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
    }
    // The threads and the pool are moved out and waited for with no lock held, because a thread
    // that is ending may still need a mutex, as in postAndEndOutsideWork().
    std::vector<OwnThread> threads;
    std::unique_ptr<WorkerPool> pool;
    {
        std::lock_guard lock(workMutex_);
        threads.swap(threads_);
        pool = std::move(pool_);
    }
    // All flags are raised before the first join, so the threads wind down side by side. `cancel`
    // must therefore not be null.
    for (auto& t : threads) t.cancel->store(true);
    for (auto& t : threads) t.thread.join();
    pool.reset();  // runs what is queued and joins its threads
}

// Posting threads wake the executor while still holding the lock: once the lock is released the
// executor may run the job, finish and be destroyed, so nothing of it may be touched after that.
void MainExecutor::post(Job job) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(job));
    changed_.notify_all();
    wake();
}

void MainExecutor::postAndEndOutsideWork(Job job) {
    std::lock_guard lock(mutex_);
    // The count drops and the job is queued under one lock. Were they two steps, runUntilIdle()
    // could see no outside work and an empty queue in between, and return too early.
    --outsideWork_;
    changed_.notify_all();
    // An executor that is ending takes no more work, and is no longer whole enough to be woken.
    if (closing_) return;
    ready_.push_back(std::move(job));
    wake();
}

MainExecutor::TimerId MainExecutor::postAfter(Seconds delay, Job job) {
    std::lock_guard lock(mutex_);
    TimerId id = nextId_++;
    Instant when = now() + toDuration(delay < Seconds(0) ? Seconds(0) : delay);
    // The id in the key keeps timers with equal times apart and runs them in the order they were
    // posted. timerTimes_ holds the other half of the key, so that cancel() can find an entry by
    // id; both maps must change together.
    timers_.emplace(std::make_pair(when, id), std::move(job));
    timerTimes_.emplace(id, when);
    changed_.notify_all();
    wake();
    return id;
}

void MainExecutor::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = timerTimes_.find(id);
    if (it == timerTimes_.end()) return;
    timers_.erase({it->second, id});
    timerTimes_.erase(it);
}

void MainExecutor::beginOutsideWork() {
    std::lock_guard lock(mutex_);
    ++outsideWork_;
}

void MainExecutor::endOutsideWork() {
    std::lock_guard lock(mutex_);
    --outsideWork_;
    changed_.notify_all();
    if (!closing_) wake();
}

std::size_t MainExecutor::runReady() {
    CurrentScope scope(this);
    std::size_t count = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            Instant t = now();
            if (!timers_.empty() && timers_.begin()->first.first <= t) {
                // Due timers run in time order, before jobs posted after them became due.
                auto it = timers_.begin();
                job = std::move(it->second);
                timerTimes_.erase(it->first.second);
                timers_.erase(it);
            } else if (!ready_.empty()) {
                job = std::move(ready_.front());
                ready_.pop_front();
            } else {
                return count;
            }
        }
        // Runs without the lock, so the job may itself post, cancel or start outside work. What it
        // posts is picked up by this same loop.
        job();
        ++count;
    }
}

bool MainExecutor::nextTimer(Instant& when) const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return false;
    when = timers_.begin()->first.first;
    return true;
}

bool MainExecutor::hasReadyJobs() const {
    std::lock_guard lock(mutex_);
    return !ready_.empty();
}

void MainExecutor::waitForWork(std::unique_lock<std::mutex>& lock, Instant deadline, bool realTime) {
    auto hasWork = [&] {
        return !ready_.empty() || (realTime && !timers_.empty() && timers_.begin()->first.first <= now());
    };
    if (hasWork()) return;
    if (realTime) {
        Instant until = deadline;
        if (!timers_.empty() && timers_.begin()->first.first < until) until = timers_.begin()->first.first;
        changed_.wait_until(lock, until);
    } else {
        changed_.wait(lock);
    }
}

// ---- RunLoopExecutor

RunLoopExecutor::~RunLoopExecutor() { shutDown(); }

Instant RunLoopExecutor::now() const { return std::chrono::steady_clock::now(); }
Date RunLoopExecutor::date() const { return std::chrono::system_clock::now(); }

void RunLoopExecutor::run() {
    thread_ = std::this_thread::get_id();
    for (;;) {
        runReady();
        std::unique_lock lock(mutex_);
        // A job may have called stop() during runReady(), when nobody was waiting to hear its
        // signal, so the flag is checked before sleeping. Clearing it lets run() be called again.
        if (stopped_) {
            stopped_ = false;
            return;
        }
        // Waits a second at most, less when a timer is due earlier; waking with nothing to do
        // merely goes round the loop.
        waitForWork(lock, now() + std::chrono::seconds(1), true);
        if (stopped_) {
            stopped_ = false;
            return;
        }
    }
}

void RunLoopExecutor::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

void RunLoopExecutor::wake() {}

// ---- ManualExecutor

ManualExecutor::ManualExecutor(Date start)
    : nowTicks_(Instant(std::chrono::hours(1)).time_since_epoch().count()),
      dateAtStart_(start),
      start_(Instant(std::chrono::hours(1))) {}

ManualExecutor::~ManualExecutor() { shutDown(); }

Instant ManualExecutor::now() const { return Instant(Instant::duration(nowTicks_.load())); }

void ManualExecutor::setNow(Instant t) { nowTicks_.store(t.time_since_epoch().count()); }

// Calendar time is the start date plus what the fake clock has moved, so both advance together.
Date ManualExecutor::date() const {
    return dateAtStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now() - start_);
}

void ManualExecutor::runUntilIdle() {
    for (;;) {
        runReady();
        std::unique_lock lock(mutex_);
        // Another thread may have posted between the end of runReady() and taking the lock, so
        // both sources are checked again before calling the executor idle.
        bool due = !timers_.empty() && timers_.begin()->first.first <= now();
        if (!ready_.empty() || due) continue;
        if (outsideWork_ == 0) return;
        changed_.wait(lock, [&] { return !ready_.empty() || outsideWork_ == 0; });
    }
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runReady();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        const bool due = !timers_.empty() && timers_.begin()->first.first <= now();
        if (!ready_.empty() || due) continue;
        // False means the limit passed with the queue still empty. The lock is released first
        // because runReady() takes it again, and `done` gets one last look.
        if (!changed_.wait_until(lock, deadline, [&] { return !ready_.empty(); })) {
            lock.unlock();
            runReady();
            return done();
        }
    }
}

void ManualExecutor::advance(Seconds by) {
    Instant target = now() + toDuration(by);
    for (;;) {
        runUntilIdle();
        Instant when;
        if (!nextTimer(when) || when > target) break;
        // The clock stops at each timer on the way. With timers at 2 s and 5 s, advance by 3 s
        // runs the first with the clock at 2 s, then ends at 3 s with the second pending. The
        // check keeps the clock from going back for a timer already due.
        if (when > now()) setNow(when);
    }
    setNow(target);
    runUntilIdle();
}

void ManualExecutor::advanceWhileHeld(Seconds by) {
    Instant target = now() + toDuration(by);
    for (;;) {
        runReady();
        Instant when;
        if (!nextTimer(when) || when > target) break;
        if (when > now()) setNow(when);
    }
    setNow(target);
    runReady();
}

}  // namespace cantavo
