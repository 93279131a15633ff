// An object confined to the queue that first calls it learns that queue, and stops the program
// when another thread calls it afterwards.
#include "core/BoundThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Check.h"
#include "core/SerialQueue.h"

namespace cantavo {
namespace {

// Asked from a thread of its own that ends at once.
bool currentElsewhere(const BoundThread& bound) {
    bool current = false;
    std::thread([&] { current = bound.isCurrent(); }).join();
    return current;
}

TEST(BoundThread, TheFirstCallerOwnsItAndNoOtherThread) {
    BoundThread bound;
    SerialQueue queue(queueLabel("bound"));
    EXPECT_TRUE(queue.syncValue([&] { return bound.isCurrent(); }));
    EXPECT_TRUE(queue.syncValue([&] { return bound.isCurrent(); }));
    EXPECT_FALSE(bound.isCurrent());
    EXPECT_FALSE(currentElsewhere(bound));
}

TEST(BoundThread, ACopyBelongsToItsOwnFirstCallerAndAnAssignedOneKeepsItsThread) {
    BoundThread bound;
    EXPECT_TRUE(bound.isCurrent());

    const BoundThread copy = bound;
    EXPECT_TRUE(currentElsewhere(copy));  // bound by that other thread now
    EXPECT_FALSE(copy.isCurrent());

    BoundThread assigned;
    EXPECT_TRUE(currentElsewhere(assigned));
    assigned = bound;
    EXPECT_FALSE(assigned.isCurrent());
}

#if defined(CANTAVO_CHECKS)

// A stage whose calls belong to the queue that first made one.
class Stage {
public:
    void add(int n) {
        CANTAVO_ASSERT_ON(thread_);
        total_ += n;
    }
    int total() const { return total_; }

private:
    BoundThread thread_;
    int total_ = 0;
};

TEST(BoundThreadDeathTest, ACallFromASecondThreadAfterTheFirstStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SerialQueue queue(queueLabel("bound"));
    Stage stage;
    queue.sync([&] { stage.add(2); });
    queue.sync([&] { stage.add(3); });
    EXPECT_EQ(stage.total(), 5);
    EXPECT_DEATH(stage.add(1), "BoundThreadTest.cpp:[0-9]+: check failed \\(called off its thread\\): thread_");
}

#endif

}  // namespace
}  // namespace cantavo
