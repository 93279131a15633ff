#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cantavo {

// A fixed set of threads for background work of tasks. Jobs run in no fixed order. Each main
// executor has one for its tasks (MainExecutor::runOnWorkerPool).
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    // Runs every job already queued, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);

private:
    void work();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace cantavo
