/*
 * Checks that work shared between callers runs as one job at a time, and that whoever asks during
 * a run gets the result or the error of that run. The tests ask for a task and for the running
 * state under the work's lock, and let go of it before time moves on. ManualExecutor supplies the
 * clock, so a sleeping job ends only when a test advances it far enough.
 */
#include "engines/SharedWork.h"

#include <gtest/gtest.h>

#include "core/MainExecutor.h"

namespace cantavo {
namespace {

TEST(SharedWork, CallersWhileAJobRunsJoinIt) {
    ManualExecutor executor;
    SharedWork<int> work;
    int runs = 0;
    SharedWork<int>::Work job = [&]() -> Task<int> {
        int run = ++runs;
        co_await sleepFor(Seconds(10));
        // The result carries the number of the run: 41 comes from the first and 42 from the
        // second, so a caller given the wrong run would show.
        co_return 40 + run;
    };
    SharedWork<int>::Handle first, second, third;
    {
        std::lock_guard guard(work.lock());
        first = work.task(executor, job);
        EXPECT_EQ(work.runningId(), 1);
    }
    executor.advance(Seconds(3));
    {
        // Three seconds into a job of ten, the second caller must join it: the id stays 1 and no
        // new run is counted.
        std::lock_guard guard(work.lock());
        second = work.task(executor, job);
        EXPECT_EQ(work.runningId(), 1);
    }
    executor.advance(Seconds(10));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first.result().value, 41);
    EXPECT_EQ(second.result().value, 41);
    {
        std::lock_guard guard(work.lock());
        EXPECT_FALSE(work.isRunning());
        // The clock stands at 13 s and the job ended at 10 s, so this call starts a new run with
        // id 2 instead of handing out the old result.
        third = work.task(executor, job);
        EXPECT_EQ(work.runningId(), 2);
    }
    executor.advance(Seconds(10));
    EXPECT_EQ(third.result().value, 42);
    EXPECT_EQ(work.started(), 2);
}

TEST(SharedWork, AJobThatEndsAtOnceLeavesTheWorkIdle) {
    ManualExecutor executor;
    SharedWork<int> work;
    SharedWork<int>::Handle handle;
    {
        std::lock_guard guard(work.lock());
        // This job never suspends, so it can end without the clock moving. Its end must still
        // clear the running state.
        handle = work.task(executor, []() -> Task<int> { co_return 5; });
    }
    executor.runUntilIdle();
    EXPECT_EQ(handle.result().value, 5);
    std::lock_guard guard(work.lock());
    EXPECT_FALSE(work.isRunning());
}

TEST(SharedWork, TheJobOutlivesACancelledCallerAndItsErrorReachesEveryone) {
    ManualExecutor executor;
    SharedWork<int> work;
    bool finished = false;
    SharedWork<int>::Work job = [&]() -> Task<int> {
        co_await sleepFor(Seconds(5));
        finished = true;
        throw Error("the model could not be loaded");
        co_return 0;
    };
    auto caller = [&]() -> Task<int> {
        SharedWork<int>::Handle handle;
        {
            // The inner block releases the lock before the co_await. A guard held across the
            // suspension would keep the second caller, on the same executor, from getting in.
            std::lock_guard guard(work.lock());
            handle = work.task(executor, job);
        }
        co_return (co_await handle).value;
    };
    auto cancelled = spawn(executor, caller());
    auto waiting = spawn(executor, caller());
    executor.advance(Seconds(1));
    // The cancel comes at 1 s and the job would end at 5 s. The finished flag then shows that
    // losing one caller did not stop the job for the other.
    cancelled.cancel();
    executor.advance(Seconds(5));
    EXPECT_TRUE(finished);
    EXPECT_THROW(cancelled.result(), CancellationError);
    try {
        waiting.result();
        // Reached only if the result came back without throwing.
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "the model could not be loaded");
    }
}

TEST(SharedWork, ItKnowsWhenACallerIsTheJobItself) {
    ManualExecutor executor;
    SharedWork<int> work;
    // Both flags start at the opposite of what is expected, so a body that never ran fails the
    // test.
    bool insideSeesItself = false, outsideSeesIt = true;
    SharedWork<int>::Work job = [&]() -> Task<int> {
        const void* me = co_await currentTaskIdentity();
        {
            std::lock_guard guard(work.lock());
            insideSeesItself = work.isRunningIn(me);
        }
        co_await sleepFor(Seconds(1));
        co_return 1;
    };
    auto outsider = [&]() -> Task<void> {
        const void* me = co_await currentTaskIdentity();
        std::lock_guard guard(work.lock());
        outsideSeesIt = work.isRunningIn(me);
    };
    {
        std::lock_guard guard(work.lock());
        work.task(executor, job);
    }
    // This brings the job as far as its sleep. The outsider then asks while the job is still
    // running, so its false means another task and not an idle work.
    executor.runUntilIdle();
    spawn(executor, outsider());
    executor.advance(Seconds(2));
    EXPECT_TRUE(insideSeesItself);
    EXPECT_FALSE(outsideSeesIt);
}

}  // namespace
}  // namespace cantavo
