/*
 * Checks the serial queue's promises on order, thread, priority, errors and shutdown, then how
 * signals and properties notify their listeners. The queue tests use a blocking call or the
 * queue's destruction as the point after which results written by its thread may be read.
 */
#include "core/SerialQueue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Signal.h"

namespace cantavo {
namespace {

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread) {
    SerialQueue queue(queueLabel("test"));
    EXPECT_EQ(queue.label(), "com.cantavo.Cantavo.test");
    std::vector<int> ran;
    std::thread::id thread;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            ran.push_back(i);
            thread = std::this_thread::get_id();
        });
    // Queued behind the hundred jobs, so its return means they have all run, and the locals can be
    // read without a lock.
    queue.sync([] {});
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(SerialQueue, AUtilityQueueRunsItsJobsNicedAndLeavesOtherThreadsAlone) {
    const auto nice = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    const int own = nice();
    // Linux keeps niceness per thread. The maximum covers a test process already niced beyond 10,
    // which the queue is not expected to lower.
    const std::pair<ThreadPriority, int> cases[] = {
        {ThreadPriority::normal, own},
        {ThreadPriority::utility, std::max(own, 10)},
    };
    for (auto [priority, expected] : cases) {
        SerialQueue queue("q", priority);
        EXPECT_EQ(queue.syncValue(nice), expected);
        EXPECT_EQ(nice(), own);
    }
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsAtOnceAndErrorsReachTheCaller) {
    SerialQueue queue("q");
    // The inner call is made on the queue's own thread; waiting its turn there would deadlock, so
    // it runs in place and gives 41 + 1.
    int value = queue.syncValue([&] { return queue.syncValue([] { return 41; }) + 1; });
    EXPECT_EQ(value, 42);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(SerialQueue, DestructionRunsWhatWasQueued) {
    int ran = 0;
    {
        SerialQueue queue("q");
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(Signal, ConnectionsEndWithTheirScopeAndMayDisconnectWhileEmitting) {
    Signal<int> signal;
    std::vector<int> seen;
    // Declared outside the scope so the first slot can reach it. On emit(1) that slot drops it
    // before its turn, so no 10 is recorded.
    Connection second;
    {
        Connection first = signal.connect([&](int v) {
            seen.push_back(v);
            second.disconnect();  // a slot may drop another while the signal runs
        });
        second = signal.connect([&](int v) { seen.push_back(v * 10); });
        signal.emit(1);
    }
    signal.emit(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(signal.count(), 0u);
}

TEST(Property, NotifiesOnlyWhenTheValueChanges) {
    Property<std::string> p("a");
    std::vector<std::string> seen;
    auto c = p.changed.connect([&](const std::string& v) { seen.push_back(v); });
    EXPECT_FALSE(p.set("a"));
    EXPECT_TRUE(p.set("b"));
    // Assignment compares like set does, so a repeated "b" is not announced again.
    p = "b";
    p = "c";
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(p.get(), "c");
}

}  // namespace
}  // namespace cantavo
