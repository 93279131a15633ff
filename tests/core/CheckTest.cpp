// Threading rules and invariants stop the program in checked builds, naming the place.
#include "core/Check.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/MainExecutor.h"
#include "core/SerialQueue.h"

namespace cantavo {
namespace {

#if defined(CANTAVO_CHECKS)

// A record whose writes belong to one queue, as a log's state belongs to its queue.
class QueueOwned {
public:
    explicit QueueOwned(SerialQueue& queue) : queue_(queue) {}
    void add(int n) {
        CANTAVO_ASSERT_ON(queue_);
        total_ += n;
    }
    int total() const { return total_; }

private:
    SerialQueue& queue_;
    int total_ = 0;
};

TEST(CheckDeathTest, AQueueOnlyMemberCalledFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SerialQueue queue(queueLabel("checks"));
    QueueOwned owned(queue);
    queue.sync([&] { owned.add(2); });
    EXPECT_EQ(owned.total(), 2);
    EXPECT_DEATH(owned.add(1), "CheckTest.cpp:[0-9]+: check failed \\(called off its thread\\): queue_");
}

TEST(CheckDeathTest, AnExecutorOnlyCallFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualExecutor executor;
    CANTAVO_ASSERT_ON(executor);  // the thread that made a manual executor drives it
    executor.post([&] { CANTAVO_ASSERT_ON(executor); });
    executor.runUntilIdle();
    EXPECT_DEATH(std::thread([&] { CANTAVO_ASSERT_ON(executor); }).join(), "check failed \\(called off its thread\\)");
}

TEST(CheckDeathTest, ABrokenInvariantStopsTheProgramWithItsPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int size = 2;
    CANTAVO_VERIFY(size == 2);
    EXPECT_DEATH(CANTAVO_VERIFY(size > 3), "CheckTest.cpp:[0-9]+: check failed \\(invariant\\): size > 3");
}

#else

TEST(Check, CostsNothingInAReleaseBuild) {
    int evaluated = 0;
    CANTAVO_VERIFY(++evaluated > 5);
    EXPECT_EQ(evaluated, 0);
}

#endif

TEST(MainExecutorThread, IsTheThreadThatMadeAManualExecutorAndNoOther) {
    ManualExecutor executor;
    EXPECT_TRUE(executor.isCurrent());
    bool elsewhere = true;
    std::thread([&] { elsewhere = executor.isCurrent(); }).join();
    EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace cantavo
