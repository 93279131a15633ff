#include "core/SerialQueue.h"

#include <exception>
#include <pthread.h>

#include "core/BuildInfo.h"

namespace cantavo {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
    // Thread names are at most 15 characters: keep the role's end, which tells queues apart.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        wake = idle_;
        idle_ = false;
    }
    // Only an idle thread needs waking: a busy one takes every queued job when it looks again.
    if (wake) changed_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::exception_ptr error;
    async([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

void SerialQueue::run() {
    std::deque<std::function<void()>> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (jobs_.empty() && !stopping_) {
                idle_ = true;
                changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            }
            if (jobs_.empty()) return;
            // Take everything queued at once, so writers rarely meet the queue's thread at the lock.
            batch.swap(jobs_);
        }
        for (auto& job : batch) job();
        batch.clear();
    }
}

std::string queueLabel(const std::string& role) { return std::string(build::bundleIdentifier()) + "." + role; }

}  // namespace cantavo
