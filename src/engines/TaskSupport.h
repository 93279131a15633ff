#pragma once
// Two awaitables the engine loads need beyond core/Task.h: long blocking work on a thread of its
// own (a download may take an hour; the worker pool is for short jobs), and the identity of the
// running task (so that a shared job can tell a caller that is the job itself).
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "core/Task.h"

namespace cantavo {

// Runs fn(cancel) on a new thread; the task resumes on its executor with fn's result or exception.
// Cancelling the task raises `cancel` at once; the task goes on (with CancellationError) once fn
// has returned, so fn may keep references into the task.
template <class F>
struct OwnThread {
    using R = std::invoke_result_t<F&, const std::atomic<bool>&>;
    F fn;
    std::optional<detail::Stored<R>> result;
    std::exception_ptr error;
    std::shared_ptr<detail::TaskContext> context;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        context = h.promise().context;
        if (context->cancelled.load()) return false;
        MainExecutor* executor = context->executor;
        executor->beginOutsideWork();
        auto flag = cancel;
        context->wakeOnCancel = [flag] { flag->store(true); };
        std::coroutine_handle<> resume = h;
        std::thread([this, executor, resume, flag] {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(*flag);
                    result.emplace();
                } else {
                    result.emplace(fn(*flag));
                }
            } catch (...) {
                error = std::current_exception();
            }
            executor->postAndEndOutsideWork([resume] { resume.resume(); });
        }).detach();
        return true;
    }
    R await_resume() {
        context->wakeOnCancel = nullptr;
        context->throwIfCancelled();
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
};
template <class F>
OwnThread<std::decay_t<F>> onOwnThread(F&& fn) {
    return OwnThread<std::decay_t<F>>{std::forward<F>(fn), {}, {}, {}};
}

// The identity of the spawned task the caller runs in (shared by every task it awaits).
struct CurrentTaskIdentity {
    const void* id = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        id = h.promise().context.get();
        return false;
    }
    const void* await_resume() const { return id; }
};
inline CurrentTaskIdentity currentTaskIdentity() { return {}; }

}  // namespace cantavo
