/*
 * Runs queued jobs on a fixed set of threads that share one queue, mutex and condition variable;
 * the destructor sets stopping_, wakes every thread and joins.
 */
#include "core/WorkerPool.h"

#include <algorithm>

namespace cantavo {

WorkerPool::WorkerPool(unsigned threads) {
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Past the wait, an empty queue means stopping_ is set, so leftover jobs run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so a job may itself call submit().
        job();
    }
}

}  // namespace cantavo
