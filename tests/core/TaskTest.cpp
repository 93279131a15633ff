/*
 * Checks coroutine tasks driven by a ManualExecutor, whose clock the tests move by hand, so a
 * sleep of seconds costs no real waiting. Each test spawns a task, turns the executor with
 * advance, runUntilIdle or runReady, and then reads the outcome from the handle. The cases cover
 * sleeping, awaiting other tasks and handles, work on other threads, exceptions and cancellation.
 * Values that the coroutine lambdas capture by reference live in the test body, so they are read
 * there once the executor has run.
 */
#include "core/Task.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace cantavo {
namespace {

// Allocations made while it lives are not reported as leaks.
struct LeakCheckPause {
#if defined(__SANITIZE_ADDRESS__)
    // Disabling and enabling must be paired, which the scope of the object ensures even when a
    // test returns early.
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    // A destructor written out keeps compilers from reporting the guard as an unused variable when
    // the sanitizer is off.
    ~LeakCheckPause() {}
#endif
};

double elapsed(ManualExecutor& e, Instant start) { return std::chrono::duration<double>(e.now() - start).count(); }

Task<int> sleepThenAnswer(double seconds, int answer) {
    co_await sleepFor(Seconds(seconds));
    co_return answer;
}

TEST(Task, SleepsOnTheExecutorsClock) {
    ManualExecutor executor;
    Instant start = executor.now();
    auto handle = spawn(executor, sleepThenAnswer(5, 42));
    executor.advance(Seconds(4.9));
    EXPECT_FALSE(handle.isDone());
    // 4.9 s and 0.1 s land on the 5 s deadline itself: a timer due exactly now counts as due.
    executor.advance(Seconds(0.1));
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), 42);
    EXPECT_DOUBLE_EQ(elapsed(executor, start), 5.0);
}

Task<int> sumOfTwo() {
    int a = co_await sleepThenAnswer(1, 20);
    // This sleep starts only when the first has ended, so the whole takes 1 + 2 = 3 s; side by
    // side they would take 2 s.
    int b = co_await sleepThenAnswer(2, 22);
    co_return a + b;
}

TEST(Task, AwaitsOtherTasksInTurn) {
    ManualExecutor executor;
    auto handle = spawn(executor, sumOfTwo());
    // One advance passes the first deadline at 1 s and goes on to 2.5 s. The second sleep must
    // count from 1 s, not from 2.5 s, or the task would not be done at 3 s.
    executor.advance(Seconds(2.5));
    EXPECT_FALSE(handle.isDone());
    executor.advance(Seconds(0.5));
    EXPECT_EQ(handle.result(), 42);
}

TEST(Task, BackgroundWorkRunsOffTheExecutorAndResumesOnIt) {
    ManualExecutor executor;
    std::thread::id workerThread, resumedThread;
    bool resumedOnExecutor = false;
    // The closure is a named local because a coroutine lambda reaches its captures through the
    // closure object, which must outlive every resumption.
    auto task = [&]() -> Task<int> {
        int v = co_await background([&] {
            workerThread = std::this_thread::get_id();
            return 7;
        });
        resumedThread = std::this_thread::get_id();
        resumedOnExecutor = executor.isCurrent();
        co_return v * 6;
    };
    auto handle = spawn(executor, task());
    // Idle includes work still out on another thread: the task is expected to be done when this
    // returns.
    executor.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), 42);
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_EQ(resumedThread, std::this_thread::get_id());
    EXPECT_TRUE(resumedOnExecutor);
}

TEST(Task, OwnThreadWorkSeesCancellationAtOnceAndTheTaskEndsCancelled) {
    ManualExecutor executor;
    std::atomic<bool> started{false};
    bool sawCancel = false;
    auto task = [&]() -> Task<int> {
        // The work can end only by seeing the flag, so a cancellation that failed to reach it
        // would hang the test. Its return value of 1 is not delivered: the handle throws
        // CancellationError instead.
        auto work = [&](const std::atomic<bool>& cancel) {
            started = true;
            while (!cancel.load()) std::this_thread::yield();
            sawCancel = true;
            return 1;
        };
        co_return co_await onOwnThread(work);
    };
    auto handle = spawn(executor, task());
    // Cancelled from another thread once the work runs; the executor meanwhile waits for it.
    std::thread canceller([&] {
        while (!started.load()) std::this_thread::yield();
        handle.cancel();
    });
    executor.runUntilIdle();
    // The thread uses started and handle from this stack frame, and destroying a thread not yet
    // joined would terminate the program.
    canceller.join();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(sawCancel);
    EXPECT_THROW(handle.result(), CancellationError);
}

TEST(Task, AThreadOfItsOwnIsCancelledAndJoinedWhenTheExecutorEnds) {
    // A task abandoned by its executor's end is never resumed, so its frame stays: the leak
    // checker is told about these allocations.
    auto executor = std::make_unique<ManualExecutor>();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    auto task = [&]() -> Task<void> {
        auto work = [&](const std::atomic<bool>& cancel) {
            started = true;
            while (!cancel.load()) std::this_thread::yield();
            finished = true;
        };
        co_await onOwnThread(work);
    };
    {
        LeakCheckPause pause;
        auto handle = spawn(*executor, task());
        // Starts the task without waiting for its thread, which cannot finish until it is
        // cancelled.
        executor->runReady();
    }
    while (!started.load()) std::this_thread::yield();
    // By now the work is known to be running, so this tests the end of a live thread and not of
    // one yet to start.
    executor.reset();
    EXPECT_TRUE(finished) << "the thread was joined before the executor went, so it cannot post to it";
}

Task<int> failsAfter(double seconds) {
    co_await sleepFor(Seconds(seconds));
    // The co_await above makes this a coroutine, so the exception is kept in the task and thrown
    // again where the task is awaited.
    throw std::runtime_error("no answer");
}

TEST(Task, ExceptionsReachTheAwaiter) {
    ManualExecutor executor;
    std::string caught;
    auto outer = [&]() -> Task<void> {
        try {
            co_await failsAfter(1);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        // Not caught here, so it ends the outer task and comes out of handle.result(). The first
        // failure was handled and leaves no trace in the handle.
        co_await background([] { throw std::logic_error("from the worker"); });
    };
    auto handle = spawn(executor, outer());
    // Wakes the sleeper at 1 s and also sees the background call through, since the handle must be
    // done right after.
    executor.advance(Seconds(1));
    EXPECT_EQ(caught, "no answer");
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.result(), std::logic_error);
}

TEST(Task, CancellingWakesASleepingTaskWithCancellationError) {
    ManualExecutor executor;
    bool afterSleep = false;
    auto task = [&]() -> Task<void> {
        co_await sleepFor(Seconds(100));
        afterSleep = true;
    };
    auto handle = spawn(executor, task());
    executor.advance(Seconds(1));
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_FALSE(afterSleep);
    executor.advance(Seconds(200));  // the dropped timer does not resume it again
    EXPECT_FALSE(afterSleep);
}

TEST(Task, CancellationIsSeenAtTheNextAwaitAfterBackgroundWork) {
    ManualExecutor executor;
    TaskHandle<void> handle;
    int steps = 0;
    auto task = [&]() -> Task<void> {
        // With the task already cancelled, this await throws before the work is run, so steps
        // stays 0; were the flag looked at only in checkCancellation, steps would be 2.
        co_await background([&] { ++steps; });
        ++steps;
        co_await checkCancellation();
        ++steps;
    };
    handle = spawn(executor, task());
    handle.cancel();  // before it starts: its first await throws
    executor.runUntilIdle();
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(steps, 0);
}

TEST(Task, ManyTasksAwaitOneHandle) {
    ManualExecutor executor;
    auto shared = spawn(executor, sleepThenAnswer(3, 5));
    // Awaiting the handle does not use up its result: each waiter adds its own number to the same
    // 5.
    auto waiter = [&](int add) -> Task<int> { co_return add + co_await shared; };
    auto a = spawn(executor, waiter(1));
    auto b = spawn(executor, waiter(2));
    executor.advance(Seconds(3));
    EXPECT_EQ(a.result(), 6);
    EXPECT_EQ(b.result(), 7);
    // Awaiting a finished handle gives its value at once.
    auto c = spawn(executor, waiter(3));
    executor.runUntilIdle();
    EXPECT_EQ(c.result(), 8);
}

TEST(Task, OnDoneRunsOnTheExecutor) {
    ManualExecutor executor;
    auto handle = spawn(executor, sleepThenAnswer(1, 1));
    int calls = 0;
    // The sum tells the cases apart: 1 is a single call on the executor, 2 would be two calls, and
    // 100 a call made elsewhere.
    handle.onDone([&] { calls += executor.isCurrent() ? 1 : 100; });
    executor.advance(Seconds(1));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace cantavo
