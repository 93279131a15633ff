#pragma once
// Asynchronous work on the main executor, written as C++20 coroutines:
//
//   Task<int> fetch() {
//       co_await sleepFor(Seconds(5));                 // on the executor's clock
//       int n = co_await background([] { return 1; }); // on a worker thread, resumes on the executor
//       co_await onQueue(queue, [] { prepare(); });    // on a queue's own thread, likewise
//       co_return n + co_await other();                // awaiting another task
//   }
//   auto handle = spawn(executor, fetch());
//
// A task starts only when awaited or spawned. Cancelling a spawned task is seen at its next
// await (and at the one it is suspended in), which throws CancellationError. Exceptions travel
// to the awaiter.
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Check.h"
#include "core/Error.h"
#include "core/MainExecutor.h"
#include "core/SerialQueue.h"

namespace cantavo {
namespace detail {

// Shared by a spawned task and every task it awaits.
struct TaskContext {
    MainExecutor* executor = nullptr;
    std::atomic<bool> cancelled{false};
    // Set by the await a task is suspended in; wakes it early when the task is cancelled.
    // Touched only on the executor's thread.
    std::function<void()> wakeOnCancel;

    void cancelOnExecutor() {
        CANTAVO_ASSERT_ON(*executor);
        cancelled = true;
        if (wakeOnCancel) {
            auto wake = std::move(wakeOnCancel);
            wakeOnCancel = nullptr;
            wake();
        }
    }
    void throwIfCancelled() const {
        if (cancelled.load()) throw CancellationError();
    }
};

struct PromiseBase {
    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { exception = std::current_exception(); }
};

struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

// A resume that happens at most once, from whichever comes first: the awaited event or a cancel.
struct OneResume {
    std::coroutine_handle<> handle;
    std::shared_ptr<bool> fired = std::make_shared<bool>(false);
    void operator()() const {
        if (*fired) return;
        *fired = true;
        handle.resume();
    }
};

}  // namespace detail

template <class T = void>
class Task;

namespace detail {

// What a task's coroutine keeps: what every task keeps, and the value it returns.
template <class T>
struct TaskPromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};
template <>
struct TaskPromise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    ~Task() {
        if (h_) h_.destroy();
    }

    struct Awaiter {
        Handle child;
        bool cancelledBefore = false;
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) {
            auto& context = parent.promise().context;
            if (context->cancelled.load()) {
                cancelledBefore = true;
                return parent;
            }
            child.promise().context = context;
            child.promise().continuation = parent;
            return child;
        }
        T await_resume() {
            if (cancelledBefore) throw CancellationError();
            auto& p = child.promise();
            if (p.exception) std::rethrow_exception(p.exception);
            if constexpr (!std::is_void_v<T>) return std::move(*p.value);
        }
    };
    Awaiter operator co_await() && { return Awaiter{h_}; }

private:
    friend promise_type;
    explicit Task(Handle h) : h_(h) {}
    Handle h_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

}  // namespace detail

// ---- Awaitables usable inside a task

// Suspends for `delay` on the executor's clock.
struct SleepFor {
    Seconds delay;
    std::shared_ptr<detail::TaskContext> context;

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        context = h.promise().context;
        if (context->cancelled.load()) return false;
        detail::OneResume resume{h};
        MainExecutor* executor = context->executor;
        auto id = executor->postAfter(delay, resume);
        context->wakeOnCancel = [executor, id, resume] {
            executor->cancel(id);
            executor->post(resume);
        };
        return true;
    }
    void await_resume() {
        context->wakeOnCancel = nullptr;
        context->throwIfCancelled();
    }
};
inline SleepFor sleepFor(Seconds delay) { return SleepFor{delay, {}}; }

// Throws CancellationError when the task was cancelled; otherwise goes on at once.
struct CheckCancellation {
    std::shared_ptr<detail::TaskContext> context;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        context = h.promise().context;
        return false;
    }
    void await_resume() { context->throwIfCancelled(); }
};
inline CheckCancellation checkCancellation() { return {}; }

// The executor the task runs on.
struct CurrentExecutor {
    MainExecutor* executor = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        executor = h.promise().context->executor;
        return false;
    }
    MainExecutor& await_resume() { return *executor; }
};
inline CurrentExecutor currentExecutor() { return {}; }

namespace detail {

// What the awaitables that run work away from the main executor share: the work's result or
// exception, kept until the task resumes on its executor.
template <class R>
struct OffMainResult {
    std::optional<Stored<R>> result;
    std::exception_ptr error;
    std::shared_ptr<TaskContext> context;

    template <class Call>
    void capture(Call&& call) {
        try {
            if constexpr (std::is_void_v<R>) {
                call();
                result.emplace();
            } else {
                result.emplace(call());
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Takes the awaiting task's context and tells its executor that outside work begins; null
    // when the task is cancelled already (it then goes on at once, and take() throws).
    template <class P>
    MainExecutor* begin(std::coroutine_handle<P> h) {
        context = h.promise().context;
        if (context->cancelled.load()) return nullptr;
        context->executor->beginOutsideWork();
        return context->executor;
    }
    // On the thread that ran the work, once it is captured: resumes the task on its executor.
    static void finish(MainExecutor* executor, std::coroutine_handle<> resume) {
        executor->postAndEndOutsideWork([resume] { resume.resume(); });
    }
    R take() {
        context->throwIfCancelled();
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
};

// Work handed to another thread by `hand` (which takes a job): the task resumes on its executor
// with fn's result or exception.
template <class F, class Hand>
struct Elsewhere : OffMainResult<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    Hand hand;
    F fn;
    Elsewhere(Hand h, F f) : hand(std::move(h)), fn(std::move(f)) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        MainExecutor* executor = this->begin(h);
        if (!executor) return false;
        std::coroutine_handle<> resume = h;
        hand(*executor, [this, executor, resume] {
            this->capture(fn);
            this->finish(executor, resume);
        });
        return true;
    }
    R await_resume() { return this->take(); }
};

struct ToWorkerPool {
    void operator()(MainExecutor& executor, std::function<void()> job) const {
        executor.runOnWorkerPool(std::move(job));
    }
};
struct ToQueue {
    SerialQueue* queue;
    void operator()(MainExecutor&, std::function<void()> job) const { queue->async(std::move(job)); }
};

}  // namespace detail

// Runs `fn` on a thread of the executor's worker pool; the task resumes on its executor with fn's
// result or exception.
// (Name a lambda that captures anything with a destructor before the co_await: GCC 12 destroys a
// temporary lambda inside a co_await expression twice.)
template <class F>
detail::Elsewhere<std::decay_t<F>, detail::ToWorkerPool> background(F&& fn) {
    return {detail::ToWorkerPool{}, std::forward<F>(fn)};
}

// Runs `fn` on the queue's thread, after the jobs queued before it; the task resumes on its
// executor with fn's result or exception. The queue must outlive the await.
template <class F>
detail::Elsewhere<std::decay_t<F>, detail::ToQueue> onQueue(SerialQueue& queue, F&& fn) {
    return {detail::ToQueue{&queue}, std::forward<F>(fn)};
}

// Runs fn(cancel) on a thread of its own, for long blocking work (a download may take an hour; the
// worker pool is for short jobs); the task resumes on its executor with fn's result or exception.
// Cancelling the task raises `cancel` at once; the task goes on (with CancellationError) once fn
// has returned, so fn may keep references into the task. The thread belongs to the executor: when
// the executor ends, `cancel` is raised and the thread joined.
template <class F>
struct OwnThread : detail::OffMainResult<std::invoke_result_t<F&, const std::atomic<bool>&>> {
    using R = std::invoke_result_t<F&, const std::atomic<bool>&>;
    F fn;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    explicit OwnThread(F f) : fn(std::move(f)) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        MainExecutor* executor = this->begin(h);
        if (!executor) return false;
        auto flag = cancel;
        this->context->wakeOnCancel = [flag] { flag->store(true); };
        std::coroutine_handle<> resume = h;
        executor->runOnOwnThread(flag, [this, executor, resume, flag] {
            this->capture([&] { return fn(*flag); });
            this->finish(executor, resume);
        });
        return true;
    }
    R await_resume() {
        this->context->wakeOnCancel = nullptr;
        return this->take();
    }
};
template <class F>
OwnThread<std::decay_t<F>> onOwnThread(F&& fn) {
    return OwnThread<std::decay_t<F>>(std::forward<F>(fn));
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

// ---- Spawning

template <class T>
class TaskHandle {
public:
    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<detail::Stored<T>> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> onDone;
        std::shared_ptr<detail::TaskContext> context;

        void finish(std::optional<detail::Stored<T>> v, std::exception_ptr e) {
            std::vector<std::function<void()>> callbacks;
            {
                std::lock_guard lock(mutex);
                done = true;
                value = std::move(v);
                error = e;
                callbacks.swap(onDone);
            }
            for (auto& c : callbacks) context->executor->post(std::move(c));
        }
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}

    bool valid() const { return state_ != nullptr; }
    bool isDone() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    bool isCancelled() const { return state_->context->cancelled.load(); }

    // Cancels the task; callable from any thread.
    void cancel() const {
        auto context = state_->context;
        context->cancelled = true;
        if (context->executor->isCurrent()) context->cancelOnExecutor();
        else context->executor->post([context] { context->cancelOnExecutor(); });
    }

    // After the task is done: its value, or its exception rethrown.
    detail::Stored<T> result() const {
        std::lock_guard lock(state_->mutex);
        if (!state_->done) throw Error("The task has not finished.");
        if (state_->error) std::rethrow_exception(state_->error);
        return *state_->value;
    }

    // Runs `fn` on the executor once the task is done (soon, when it is done already).
    void onDone(std::function<void()> fn) const {
        std::unique_lock lock(state_->mutex);
        if (state_->done) {
            lock.unlock();
            state_->context->executor->post(std::move(fn));
            return;
        }
        state_->onDone.push_back(std::move(fn));
    }

    // Awaiting a handle waits for the task; many tasks may await one handle.
    struct Awaiter {
        std::shared_ptr<State> state;
        std::shared_ptr<detail::TaskContext> context;
        bool await_ready() const noexcept { return false; }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            context = h.promise().context;
            if (context->cancelled.load()) return false;
            std::unique_lock lock(state->mutex);
            if (state->done) return false;
            detail::OneResume resume{h};
            MainExecutor* executor = context->executor;
            state->onDone.push_back([executor, resume] { executor->post(resume); });
            context->wakeOnCancel = [executor, resume] { executor->post(resume); };
            return true;
        }
        T await_resume() {
            context->wakeOnCancel = nullptr;
            context->throwIfCancelled();
            std::lock_guard lock(state->mutex);
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>) return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{state_, {}}; }

    // Awaiting within(limit) waits for the task at most `limit` on the executor's clock and answers
    // whether it is done; the task's own result or error stays in result().
    struct Within {
        std::shared_ptr<State> state;
        Seconds limit;
        std::shared_ptr<detail::TaskContext> context;
        std::shared_ptr<bool> timedOut = std::make_shared<bool>(false);
        bool await_ready() const noexcept { return false; }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            context = h.promise().context;
            if (context->cancelled.load()) return false;
            std::unique_lock lock(state->mutex);
            if (state->done) return false;
            detail::OneResume resume{h};
            MainExecutor* executor = context->executor;
            auto late = timedOut;
            auto timer = executor->postAfter(limit, [resume, late] {
                if (!*resume.fired) *late = true;
                resume();
            });
            state->onDone.push_back([executor, resume, timer] {
                executor->cancel(timer);
                executor->post(resume);
            });
            context->wakeOnCancel = [executor, resume, timer] {
                executor->cancel(timer);
                executor->post(resume);
            };
            return true;
        }
        bool await_resume() {
            context->wakeOnCancel = nullptr;
            context->throwIfCancelled();
            return !*timedOut;
        }
    };
    Within within(Seconds limit) const { return Within{state_, limit, {}}; }

private:
    std::shared_ptr<State> state_;
};

namespace detail {

// A coroutine that owns itself: started by spawn, freed when it ends.
struct Detached {
    struct promise_type : PromiseBase {
        Detached get_return_object() { return Detached{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T>
Detached runSpawned(Task<T> task, std::shared_ptr<typename TaskHandle<T>::State> state) {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace();
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    state->finish(std::move(value), error);
}

}  // namespace detail

// Starts `task` on `executor` (at its next turn) and gives a handle to it.
template <class T>
TaskHandle<T> spawn(MainExecutor& executor, Task<T> task) {
    auto state = std::make_shared<typename TaskHandle<T>::State>();
    state->context = std::make_shared<detail::TaskContext>();
    state->context->executor = &executor;
    auto runner = detail::runSpawned<T>(std::move(task), state);
    runner.handle.promise().context = state->context;
    auto h = runner.handle;
    executor.post([h] { h.resume(); });
    return TaskHandle<T>(state);
}

}  // namespace cantavo
