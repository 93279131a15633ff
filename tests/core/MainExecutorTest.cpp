/*
 * Drives the two executors through posting, delays, cancelling and work on other threads.
 * ManualExecutor has a clock that moves only when a test advances it, so due times are compared
 * exactly and no test sleeps. RunLoopExecutor runs on real time, so its test fixes only a lower
 * bound and the order of immediate jobs. Jobs run on the thread that drives the executor, which
 * lets them change plain locals without a lock.
 */
#include "core/MainExecutor.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(ManualExecutor, RunsPostedJobsInOrderOnlyWhenAsked) {
    ManualExecutor executor;
    std::vector<int> ran;
    executor.post([&] { ran.push_back(1); });
    executor.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    executor.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(ManualExecutor, DelayedJobsRunAtTheirOwnTimeInTimeOrder) {
    ManualExecutor executor;
    std::vector<std::pair<int, double>> ran;
    Instant start = executor.now();
    auto at = [&] { return std::chrono::duration<double>(executor.now() - start).count(); };
    executor.postAfter(Seconds(3), [&] { ran.emplace_back(3, at()); });
    executor.postAfter(Seconds(1), [&] { ran.emplace_back(1, at()); });
    // This job adds another while the clock is being advanced. It falls due at 2 + 0.5 = 2.5,
    // inside the 2.9 asked for, so the same advance must run it.
    executor.postAfter(Seconds(2), [&] {
        ran.emplace_back(2, at());
        executor.postAfter(Seconds(0.5), [&] { ran.emplace_back(25, at()); });
    });
    executor.advance(Seconds(2.9));
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], std::make_pair(1, 1.0));
    EXPECT_EQ(ran[1], std::make_pair(2, 2.0));
    EXPECT_EQ(ran[2], std::make_pair(25, 2.5));
    // The clock ends at the full 2.9, not at the last job's 2.5.
    EXPECT_DOUBLE_EQ(at(), 2.9);
    executor.advance(Seconds(0.1));
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3].first, 3);
}

TEST(ManualExecutor, CancelledDelayedJobNeverRuns) {
    ManualExecutor executor;
    int ran = 0;
    auto id = executor.postAfter(Seconds(1), [&] { ++ran; });
    // Adding 10 tells the jobs apart: 11 would mean the cancelled one ran too.
    executor.postAfter(Seconds(2), [&] { ran += 10; });
    executor.cancel(id);
    executor.cancel(id);  // twice is harmless
    executor.advance(Seconds(5));
    EXPECT_EQ(ran, 10);
}

TEST(ManualExecutor, DateMovesWithTheClock) {
    Date start = Date(std::chrono::seconds(1'000'000));
    ManualExecutor executor(start);
    executor.advance(Seconds(90));
    EXPECT_EQ(executor.date(), start + std::chrono::seconds(90));
}

TEST(ManualExecutor, WaitsForOutsideWorkThatPostsBack) {
    ManualExecutor executor;
    bool ran = false;
    // Announced before the thread starts; otherwise runUntilIdle could find an empty queue and
    // return before the worker has posted.
    executor.beginOutsideWork();
    std::thread worker([&] {
        executor.post([&] { ran = executor.isCurrent(); });
        // Comes after the post, so the job is already queued when the outside work counts as over.
        executor.endOutsideWork();
    });
    executor.runUntilIdle();
    worker.join();
    EXPECT_TRUE(ran);
}

// Outside work that never ends here does not stop the clock: timers run at their own times, and
// what they post runs on the way.
TEST(ManualExecutor, AdvancesWhileOutsideWorkIsHeld) {
    ManualExecutor executor;
    executor.beginOutsideWork();
    std::vector<std::pair<int, double>> ran;
    const auto start = executor.now();
    auto at = [&](int id) {
        // The id is copied because the parameter is gone by the time the job runs.
        return [&, id] { ran.emplace_back(id, std::chrono::duration<double>(executor.now() - start).count()); };
    };
    executor.postAfter(Seconds(30), at(2));
    executor.postAfter(Seconds(10), [&, then = at(1)] {
        then();
        // Posted at 10 with no delay, so it must run before the clock moves on to 30, and records
        // 10.0 as well.
        executor.post(at(3));
    });
    executor.postAfter(Seconds(31), at(4));
    // The limit is inclusive: the job due at exactly 30 runs, the one due at 31 waits.
    executor.advanceWhileHeld(Seconds(30));
    EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{1, 10.0}, {3, 10.0}, {2, 30.0}}));
    executor.endOutsideWork();
    executor.advance(Seconds(1));
    EXPECT_EQ(ran.back(), (std::pair<int, double>{4, 31.0}));
}

TEST(ManualExecutor, RunsUntilWhatAnotherThreadPostsMakesItDone) {
    ManualExecutor executor;
    const auto start = executor.now();
    std::vector<int> got;
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) executor.post([&got, i] { got.push_back(i); });
    });
    EXPECT_TRUE(executor.runUntil([&] { return got.size() == 3; }));
    other.join();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(executor.now(), start) << "the clock stays";
    // A condition that never holds ends at the 20 ms limit and gives false.
    EXPECT_FALSE(executor.runUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(RunLoopExecutor, RunsUntilStoppedAndHonoursDelays) {
    RunLoopExecutor executor;
    std::vector<int> ran;
    // Taken before the delay is set, so the measured time cannot come out shorter than the real
    // wait.
    auto posted = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration delayedAfter{};
    executor.postAfter(Seconds(0.02), [&] {
        delayedAfter = std::chrono::steady_clock::now() - posted;
        ran.push_back(2);
        executor.stop();
    });
    executor.post([&] { ran.push_back(1); });
    std::thread poster([&] { executor.post([&] { ran.push_back(3); }); });
    // Joined before run, so all three jobs are queued by then and 3 is sure to come after 1.
    poster.join();
    executor.run();
    // The delayed job never runs early; how late it runs depends on the machine's load, so only
    // the order of the two immediate jobs is fixed.
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_GE(delayedAfter, std::chrono::milliseconds(20));
    // The delayed job may land anywhere among the others, so it is taken out before comparing
    // order.
    std::erase(ran, 2);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace cantavo
