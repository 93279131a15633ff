#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/Task.h"

namespace cantavo {

// One job in flight per purpose: a caller that asks while the job runs joins it and receives the
// same result instead of starting a second copy. The job runs as a task of its own, so cancelling
// a caller does not stop it.
//
//   SharedWork<Model>::Handle handle;
//   {
//       std::lock_guard guard(work.lock());
//       handle = work.task(executor, load);
//   }
//   Model model = (co_await handle).value;
template <class T>
class SharedWork {
public:
    struct Box {
        T value;
    };
    using Handle = TaskHandle<Box>;
    using Work = std::function<Task<T>()>;

    SharedWork() : state_(std::make_shared<State>()) {}
    SharedWork(const SharedWork&) = delete;
    SharedWork& operator=(const SharedWork&) = delete;

    // Guards the job in flight; callers hold it around task() and the queries below.
    std::mutex& lock() { return state_->lock; }

    // The running job's handle, or a new job that runs `work` on `executor`. Never waits.
    Handle task(MainExecutor& executor, Work work) {
        if (state_->running) return state_->running->handle;
        int id = ++state_->started;
        Handle handle = spawn(executor, job(state_, id, std::move(work)));
        state_->running = Running{id, handle, nullptr};
        return handle;
    }

    bool isRunning() const { return state_->running.has_value(); }
    std::optional<int> runningId() const {
        return state_->running ? std::optional<int>(state_->running->id) : std::nullopt;
    }
    // How many jobs were started; the newest job's id.
    int started() const { return state_->started; }
    // Whether the running job is the task with this identity (see currentTaskIdentity()): such a
    // caller would wait for itself.
    bool isRunningIn(const void* taskIdentity) const {
        return state_->running && state_->running->identity != nullptr && state_->running->identity == taskIdentity;
    }

private:
    struct Running {
        int id;
        Handle handle;
        const void* identity;
    };
    struct State {
        std::mutex lock;
        std::optional<Running> running;
        int started = 0;

        void entered(int id, const void* identity) {
            std::lock_guard guard(lock);
            if (running && running->id == id) running->identity = identity;
        }
        void finished(int id) {
            std::lock_guard guard(lock);
            if (running && running->id == id) running.reset();
        }
    };

    static Task<Box> job(std::shared_ptr<State> state, int id, Work work) {
        state->entered(id, co_await currentTaskIdentity());
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await work());
        } catch (...) {
            error = std::current_exception();
        }
        state->finished(id);
        if (error) std::rethrow_exception(error);
        co_return Box{std::move(*value)};
    }

    std::shared_ptr<State> state_;
};

}  // namespace cantavo
