// The main executor over the Qt event loop keeps the contract of the plain and the manual one:
// jobs in order, delayed jobs in time order and never early, a cancelled job never, work from other
// threads on the GUI thread, and work of its own joined at its end.
#include "app/views/QtMainExecutor.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

#include "core/Task.h"

using namespace cantavo;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "app_views_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs the event loop until a job calls QCoreApplication::exit; fails the test (and ends the loop)
// when nothing does within a generous time.
void runLoop() {
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    guard.start(20'000);
    QCoreApplication::exec();
    EXPECT_FALSE(stuck) << "the loop was never ended";
}

void quitLoop() { QCoreApplication::exit(0); }

double secondsSince(Instant start, const MainExecutor& e) {
    return std::chrono::duration<double>(e.now() - start).count();
}

class QtMainExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

Task<std::thread::id> sleepThenWorkElsewhere(std::thread::id* resumedOn) {
    co_await sleepFor(Seconds(0.01));
    std::thread::id worker = co_await background([] { return std::this_thread::get_id(); });
    *resumedOn = std::this_thread::get_id();
    co_return worker;
}

}  // namespace

TEST_F(QtMainExecutorTest, RunsPostedJobsInOrderOnTheGuiThread) {
    QtMainExecutor executor;
    std::vector<int> ran;
    bool current = false;
    executor.post([&] { ran.push_back(1); });
    executor.post([&] {
        ran.push_back(2);
        current = executor.isCurrent() && QThread::currentThread() == application().thread();
    });
    executor.post(quitLoop);
    runLoop();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(current);
}

TEST_F(QtMainExecutorTest, DelayedJobsRunInTimeOrderAndNeverEarly) {
    QtMainExecutor executor;
    const Instant start = executor.now();
    std::vector<std::pair<int, double>> ran;
    executor.postAfter(Seconds(0.03), [&] { ran.emplace_back(3, secondsSince(start, executor)); });
    executor.postAfter(Seconds(0.01), [&] { ran.emplace_back(1, secondsSince(start, executor)); });
    executor.postAfter(Seconds(0.02), [&] {
        ran.emplace_back(2, secondsSince(start, executor));
        executor.postAfter(Seconds(0.005), [&] { ran.emplace_back(25, secondsSince(start, executor)); });
    });
    executor.postAfter(Seconds(0.05), quitLoop);
    runLoop();
    ASSERT_EQ(ran.size(), 4u);
    std::vector<int> order;
    for (auto& [job, at] : ran) order.push_back(job);
    // How late a job runs depends on the machine's load: only the order and "never early" are fixed.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 25, 3}));
    EXPECT_GE(ran[0].second, 0.01);
    EXPECT_GE(ran[1].second, 0.02);
    EXPECT_GE(ran[2].second, ran[1].second + 0.005);
    EXPECT_GE(ran[3].second, 0.03);
}

TEST_F(QtMainExecutorTest, ACancelledDelayedJobNeverRuns) {
    QtMainExecutor executor;
    int ran = 0;
    auto id = executor.postAfter(Seconds(0.01), [&] { ++ran; });
    executor.postAfter(Seconds(0.02), [&] {
        ran += 10;
        quitLoop();
    });
    executor.cancel(id);
    executor.cancel(id);  // twice is harmless
    runLoop();
    EXPECT_EQ(ran, 10);
}

TEST_F(QtMainExecutorTest, WorkPostedFromAnotherThreadRunsOnTheGuiThread) {
    QtMainExecutor executor;
    bool onGui = false;
    bool currentElsewhere = true;
    executor.beginOutsideWork();
    std::thread worker([&] {
        currentElsewhere = executor.isCurrent();
        executor.postAndEndOutsideWork([&] {
            onGui = executor.isCurrent() && QThread::currentThread() == application().thread();
            quitLoop();
        });
    });
    runLoop();
    worker.join();
    EXPECT_TRUE(onGui);
    EXPECT_FALSE(currentElsewhere);
}

TEST_F(QtMainExecutorTest, ATaskSleepsOnItsClockAndResumesOnTheGuiThreadAfterWorkElsewhere) {
    QtMainExecutor executor;
    std::thread::id resumedOn;
    auto handle = spawn(executor, sleepThenWorkElsewhere(&resumedOn));
    handle.onDone(quitLoop);
    runLoop();
    ASSERT_TRUE(handle.isDone());
    EXPECT_NE(handle.result(), std::this_thread::get_id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(QtMainExecutorTest, ItsEndCancelsAndJoinsTheWorkOfItsOwnThreads) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        QtMainExecutor executor;
        executor.runOnOwnThread(cancel, [cancel, finished] {
            while (!cancel->load()) std::this_thread::yield();
            finished->store(true);
        });
    }
    EXPECT_TRUE(cancel->load());
    EXPECT_TRUE(finished->load());
}
