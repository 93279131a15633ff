// The quit on a fake clock: a running session stopped and ended, the session logs given up to 15 s
// to reach the service (accepted in time, never answered, moved aside as failed), the cases that do
// not wait at all, and a session found running after the waits.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "engines/LoopbackHub.h"
#include "platform/net/HttpGet.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using Answer = Session::Environment::Uploader::Answer;

// The log uploader of a computer that sends session files (or not).
class Allowed : public controller::LogUploader {
public:
    Allowed(std::shared_ptr<controller::LogUploader> inner, Answer answer)
        : inner_(std::move(inner)), answer_(answer) {}
    void sessionStarted(const std::optional<fs::path>&, Date, const fs::path&) override {}
    Session::Environment::Uploader uploader() override {
        auto uploader = inner_->uploader();
        const Answer answer = answer_;
        uploader.sessionFiles = [answer] { return answer; };
        return uploader;
    }
    std::set<fs::path> queuedRecordings() const override { return {}; }

private:
    std::shared_ptr<controller::LogUploader> inner_;
    Answer answer_;
};

// An upload queue whose service answers each pass after `answersAfter` (never, when none), with
// the outcome given; `duringPass` runs when a pass begins.
class ScriptedQueue : public controller::UploadQueue {
public:
    std::vector<Job> jobs() const override { return waiting; }
    std::optional<Outcome> outcome(const std::string& id) const override {
        auto found = outcomes.find(id);
        return found == outcomes.end() ? std::nullopt : std::optional<Outcome>(found->second);
    }
    Task<void> run() override {
        ++passes;
        if (duringPass) duringPass();
        if (!answersAfter) co_return;
        co_await sleepFor(*answersAfter);
        for (const auto& job : waiting) outcomes[job.id] = answer;
        waiting.clear();
    }
    void report(const std::string&, const std::vector<fs::path>&) override {}

    std::vector<Job> waiting;
    std::map<std::string, Outcome> outcomes;
    std::optional<Seconds> answersAfter;
    Outcome answer = Outcome::sent;
    std::function<void()> duringPass;
    int passes = 0;
};

struct QuitRig {
    explicit QuitRig(Answer answer = Answer::yes) {
        queue->waiting = {{"job-1", "log"}, {"job-2", "usage"}};
        rig.services.uploader = std::make_shared<Allowed>(rig.services.uploader, answer);
        rig.services.uploads = queue;
    }
    // Quits and runs the clock until the quit is done; gives the seconds it took.
    double quit() {
        auto& c = *rig.controller;
        const Instant began = rig.executor.now();
        auto quitting = spawn(rig.executor, c.finishBeforeQuit());
        rig.executor.runUntilIdle();
        while (!quitting.isDone()) rig.executor.advance(Seconds(0.1));
        return std::chrono::duration<double>(rig.executor.now() - began).count();
    }
    std::shared_ptr<ScriptedQueue> queue = std::make_shared<ScriptedQueue>();
    ControllerRig rig;
};

TEST(QuitWorkTest, ALogAcceptedAfterTwoAndAHalfSecondsIsSeenAtTheThirdSecond) {
    QuitRig q;
    q.queue->answersAfter = Seconds(2.5);
    auto& c = q.rig.make();
    EXPECT_NEAR(q.quit(), 3.0, 1e-6);
    EXPECT_TRUE(c.isQuitting);
    EXPECT_EQ(q.queue->passes, 1);
    EXPECT_EQ(c.statusMessage().get(), "Sending session logs before quitting\u2026");
    EXPECT_TRUE(q.rig.logHas("Session logs sent before quitting"));
}

TEST(QuitWorkTest, AServiceThatNeverAnswersHoldsTheQuitFifteenSeconds) {
    QuitRig q;
    auto& c = q.rig.make();
    EXPECT_NEAR(q.quit(), 15.0, 1e-6);
    EXPECT_TRUE(q.rig.logHas("Session logs not sent within 15 s; they go at the next launch"));
    EXPECT_FALSE(q.rig.logHas("Session logs sent before quitting"));
    EXPECT_TRUE(c.isQuitting);
}

// The queue moves a log it could not send aside: it left the queue, but it was not sent.
TEST(QuitWorkTest, ALogMovedAsideAsFailedIsNotReportedSent) {
    QuitRig q;
    q.queue->answersAfter = Seconds(2.5);
    q.queue->answer = controller::UploadQueue::Outcome::failed;
    q.rig.make();
    EXPECT_NEAR(q.quit(), 3.0, 1e-6);
    EXPECT_FALSE(q.rig.logHas("Session logs sent before quitting"));
    EXPECT_TRUE(q.rig.logHas("Session logs not sent before quitting: 1 failed to upload"));
}

TEST(QuitWorkTest, NoWaitWithoutPermissionConnectionOrLogs) {
    struct Case {
        std::string name;
        Answer answer;
        bool offline;
        bool logQueued;
    };
    for (const auto& k :
         {Case{"signed out", Answer::signedOut, false, true}, Case{"logs not shared", Answer::turnedOff, false, true},
          Case{"offline", Answer::yes, true, true}, Case{"no log queued", Answer::yes, false, false}}) {
        QuitRig q(k.answer);
        if (k.offline) q.rig.connectivity.networkChanged(false);
        if (!k.logQueued) q.queue->waiting = {{"job-2", "usage"}};
        auto& c = q.rig.make();
        EXPECT_EQ(q.quit(), 0.0) << k.name;
        EXPECT_EQ(q.queue->passes, 0) << k.name;
        EXPECT_EQ(c.statusMessage().get(), "") << k.name;
        EXPECT_THAT(q.rig.logStarting("Session logs"), IsEmpty()) << k.name;
    }
}

TEST(QuitWorkTest, ARunningSessionIsStoppedAndEndedFirst) {
    QuitRig q;
    q.queue->waiting.clear();
    auto& c = q.rig.make();
    q.rig.loadEngines();
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    q.quit();
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(ControllerProbe::endings(c), 0u);
    EXPECT_THAT(q.rig.logStarting("Session stopped after "), SizeIs(1));
    // A start asked for during the quit is refused.
    c.start(true);
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(c.statusMessage().get(), "Cantavo is quitting\u2026");
}

// A session that got going while the logs were sent is stopped and ended before the quit ends.
TEST(QuitWorkTest, ASessionFoundRunningAfterTheWaitsIsStoppedAndLogged) {
    QuitRig q;
    q.queue->answersAfter = Seconds(1);
    auto& c = q.rig.make();
    q.rig.loadEngines();
    q.queue->duringPass = [&c] {
        c.isQuitting = false;  // a start that slipped past the refusal
        c.start(true);
        c.isQuitting = true;
    };
    q.quit();
    EXPECT_TRUE(q.rig.logHas("Session running at quit; stopped"));
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(ControllerProbe::endings(c), 0u);
    EXPECT_THAT(q.rig.logStarting("Session stopped after "), SizeIs(1));
}

// The queue sends its log to a service on 127.0.0.1 2.5 s after the pass begins; an answer other
// than 200 moves the job aside as failed.
class LoopbackQueue : public ScriptedQueue {
public:
    explicit LoopbackQueue(std::string url) : url_(std::move(url)) {}
    Task<void> run() override {
        ++passes;
        co_await sleepFor(Seconds(2.5));
        const std::string url = url_;
        const auto send = [url] { return net::httpGet(url, {Seconds(5), 1024, {}}).status; };
        const long status = co_await background(send);
        for (const auto& job : waiting) outcomes[job.id] = status == 200 ? Outcome::sent : Outcome::failed;
        waiting.clear();
    }

private:
    std::string url_;
};

TEST(QuitWorkTest, ALogTheLoopbackServiceAcceptsOrRefusesIsReportedAsItWent) {
    for (const bool accepts : {true, false}) {
        testing::LoopbackHub service;
        testing::TempFolder served;
        std::ofstream(served / "log.txt") << "session log";
        service.serve("logs", served.path());
        if (!accepts) service.failEverythingWith(403);
        QuitRig q;
        auto queue = std::make_shared<LoopbackQueue>(service.address() + "/logs/resolve/main/log.txt");
        queue->waiting = {{"job-1", "log"}};
        q.rig.services.uploads = queue;
        q.rig.make();
        EXPECT_NEAR(q.quit(), 3.0, 1e-6) << accepts;
        EXPECT_EQ(service.requests().size(), 1u) << accepts;
        EXPECT_EQ(q.rig.logHas("Session logs sent before quitting"), accepts);
        EXPECT_EQ(q.rig.logHas("Session logs not sent before quitting: 1 failed to upload"), !accepts);
    }
}

}  // namespace
}  // namespace cantavo
