// The main executor over the Qt event loop keeps the contract of the plain and the manual one:
// jobs in order, delayed jobs in time order and never early, a cancelled job never, work from other
// threads on the GUI thread, and work of its own joined at its end.
#include "app/views/QtMainExecutor.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "core/Task.h"

using namespace cantavo;

namespace {

// The application object of one test: made before it and gone after it.
class WithApplication : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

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

class QtMainExecutorTest : public WithApplication {};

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
        current = executor.isCurrent() && QThread::currentThread() == application_.thread();
    });
    executor.post(quitLoop);
    runLoop();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(current);
}

TEST_F(QtMainExecutorTest, DelayedJobsRunInTimeOrderAndNeverEarly) {
    QtMainExecutor executor;
    const Instant start = executor.now();
    // When a job falls due is known within the time its posting took: from just before to just after.
    struct Due {
        double earliest;
        double latest;
    };
    struct Run {
        int job;
        Due due;
        double at;  // when it ran, in seconds after the start
    };
    std::vector<Run> ran;
    auto after = [&](int job, double delay, std::function<void()> then = nullptr) {
        auto due = std::make_shared<Due>();
        due->earliest = secondsSince(start, executor) + delay;
        executor.postAfter(Seconds(delay), [&, job, due, then] {
            ran.push_back({job, *due, secondsSince(start, executor)});
            if (then) then();
            if (ran.size() == 4) quitLoop();
        });
        due->latest = secondsSince(start, executor) + delay;
    };
    after(3, 0.03);
    after(1, 0.01);
    after(2, 0.02, [&] { after(25, 0.005); });  // posted while running: due 5 ms after job 2 ran
    runLoop();
    // How late a job runs depends on the machine's load (job 25 comes after job 3 when job 2 ran
    // late); what holds is that jobs run in the order they fall due, and never before.
    ASSERT_EQ(ran.size(), 4u);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_GE(ran[i].at, ran[i].due.earliest) << "job " << ran[i].job;
        if (i > 0) EXPECT_LE(ran[i - 1].due.earliest, ran[i].due.latest) << "job " << ran[i].job;
    }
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
            onGui = executor.isCurrent() && QThread::currentThread() == application_.thread();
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
