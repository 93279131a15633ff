#include "core/SerialQueue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/BuildInfo.h"

namespace cantavo {

namespace {

// Lowers the calling thread (never raises it: a thread already nicer keeps its value).
void schedule(ThreadPriority priority) {
    if (priority == ThreadPriority::normal) return;
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0) nice = 0;
    // Lowering one's own priority is always allowed; should it fail, the work still runs.
    ::setpriority(PRIO_PROCESS, thread, std::max(nice, kUtilityNice));
}

}  // namespace

SerialQueue::SerialQueue(std::string label, ThreadPriority priority) : label_(std::move(label)) {
    thread_ = std::thread([this, priority] { run(priority); });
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

void SerialQueue::run(ThreadPriority priority) {
    schedule(priority);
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
