/*
 * Runs jobs and timers on one thread around an Asio event loop. Posting hands a job to the loop; a
 * timer is also entered in a map, which the queue's thread alone touches while the loop runs.
 * Stopping ends the loop, joins the thread and only then clears that map.
 */
#include "platform/net/NetQueue.h"

#include <pthread.h>
#include <time.h>

#include <future>
#include <thread>

#include "platform/net/NetQueueImpl.h"

namespace cantavo::net {

NetQueue::NetQueue(std::string label) : label_(std::move(label)), impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([this] {
        // Linux keeps 15 bytes of a thread's name.
        const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
        pthread_setname_np(pthread_self(), name.c_str());
        impl_->threadId.store(std::this_thread::get_id());
        impl_->io.run();
    });
}

NetQueue::~NetQueue() { stop(); }

void NetQueue::post(Job job) {
    if (impl_->stopped) return;
    boost::asio::post(impl_->io, std::move(job));
}

void NetQueue::runAndWait(Job job) {
    if (impl_->stopped) return;
    std::promise<void> ran;
    auto done = ran.get_future();
    // Capturing by reference works because the caller waits below. On the queue's own thread that
    // wait would block the loop that has to run the job.
    boost::asio::post(impl_->io, [&] {
        job();
        ran.set_value();
    });
    done.wait();
}

void NetQueue::stop() {
    if (impl_->stopped.exchange(true)) {
        return;
    }
    // The guard keeps an idle loop running; io.stop() makes it return without running what is
    // still queued.
    impl_->guard.reset();
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->timers.clear();
}

NetQueue::TimerId NetQueue::postAfter(double seconds, Job job) {
    const TimerId id = ++impl_->nextTimer;
    auto timer = std::make_shared<boost::asio::steady_timer>(impl_->io);
    timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds))));
    impl_->timers[id] = timer;
    Impl* impl = impl_.get();
    timer->async_wait([impl, id, job = std::move(job)](const boost::system::error_code& error) {
        if (error) return;
        // A timer that has expired can no longer be cancelled in Asio, so its absence from the map
        // is what stops the job.
        if (impl->timers.erase(id) == 0) return;
        job();
    });
    return id;
}

void NetQueue::cancel(TimerId id) {
    auto found = impl_->timers.find(id);
    if (found == impl_->timers.end()) return;
    found->second->cancel();
    impl_->timers.erase(found);
}

bool NetQueue::isCurrent() const { return std::this_thread::get_id() == impl_->threadId.load(); }

double NetQueue::uptime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace cantavo::net
