#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace cantavo {

// How a thread is scheduled beside the program's others. `utility` is for long work nobody waits
// to see (preparing models in the background): it runs at a nice value of at least
// kUtilityNice, so that it gives way to the captions.
enum class ThreadPriority { normal, utility };
constexpr int kUtilityNice = 10;

// A queue with a thread of its own that runs jobs one at a time in the order they came.
// Labels read "<application id>.<role>" (see queueLabel()).
class SerialQueue {
public:
    explicit SerialQueue(std::string label, ThreadPriority priority = ThreadPriority::normal);
    // Runs every job already queued, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues a job and returns at once; callable from any thread.
    void async(std::function<void()> job);

    // Runs a job on the queue after those queued before it and waits for it. Called on the queue's
    // own thread, it runs the job at once (it would otherwise wait for itself).
    void sync(const std::function<void()>& job);

    template <class F>
    auto syncValue(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::function<void()>(std::forward<F>(fn)));
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(fn()); });
            return std::move(*out);
        }
    }

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run(ThreadPriority priority);
    std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool idle_ = false;
    std::thread thread_;
};

// "<application id>.<role>"
std::string queueLabel(const std::string& role);

}  // namespace cantavo
