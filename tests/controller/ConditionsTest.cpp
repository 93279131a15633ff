// What a session records of the computer on a fake clock: the samples of a short session, the
// merge of the conditions, the memory line at the stop, the graphics headroom advice once per
// moment and launch, and what the screenshot action says in each case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Expected when the low count is found at the start of a session. The wording differs from the
// running advice, so a test can tell which moment raised the notice.
constexpr const char* kStartAdvice =
    "Cantavo has been open a long time. Restart it before this service, so captions don't stop.";
constexpr const char* kRunningAdvice = "Restart Cantavo at the next pause, so captions don't stop.";

// Counts what the controller reads of the computer, and answers with the test's readings.
struct Readings {
    // The three counts go up with each call, whatever is answered, so they show when the
    // controller read the computer and not just what it made of the answer.
    int conditions = 0;
    int memory = 0;
    int probes = 0;
    // Answered in order, one for each reading; the last one repeats when they run out. Left empty,
    // each reading is a default MacConditions.
    std::vector<MacConditions> sequence;
    // What the probe answers: the number of graphics buffers still free, or none when no count can
    // be had.
    std::optional<int> headroom;

    // Sets rig.adjust, which changes the context the controller is built from, so the tests call
    // it before rig.make().
    void install(ControllerRig& rig) {
        rig.adjust = [this](CantavoViewModel::Context& context) {
            context.surroundings.conditions = [this] {
                // The index is the count before this call. With three readings, calls 1, 2 and 3
                // take items 0, 1 and 2, and call 4 takes item 2 again, because min stops at size
                // - 1.
                const auto reading = sequence.empty()
                                         ? MacConditions{}
                                         : sequence[std::min<std::size_t>(conditions, sequence.size() - 1)];
                ++conditions;
                return reading;
            };
            context.surroundings.memorySample = [this](Date at) {
                ++memory;
                // 2ULL << 30 is 2 GB in bytes, with no swap and normal pressure. It is the same
                // each time, so loaded, peak and end agree in the memory line.
                return MemoryMonitor::Sample{at, 2ULL << 30, 0, MemoryMonitor::Pressure::normal};
            };
            context.surroundings.surfaceProbe = [this] {
                ++probes;
                return headroom;
            };
        };
    }
};

// Samples are taken at the start and then at steps of 30 s. In 59 s that makes two, at 0 and 30 s;
// the third would come at 60 s.
TEST(ConditionsTest, ASessionOf59SecondsSamplesTwiceAndNeverProbesWhileRunning) {
    Readings readings;  // outlives the rig, which reads it to the end
    ControllerRig rig;
    readings.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    rig.worship->on = true;  // a running check would be due at 60 s
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    // Runs the work the start has queued without moving the clock, so the probe counted next
    // belongs to the start alone.
    rig.executor.runUntilIdle();
    EXPECT_EQ(readings.probes, 1);  // the start's
    rig.executor.advance(Seconds(59));
    EXPECT_EQ(readings.conditions, 2);
    EXPECT_EQ(readings.memory, 2);
    EXPECT_EQ(readings.probes, 1);
    EXPECT_THAT(c.sessionMetrics().memorySamples, SizeIs(2));
    c.stop();
    // The stop reads them once more and writes the memory line.
    EXPECT_EQ(readings.conditions, 3);
    EXPECT_EQ(readings.memory, 3);
    EXPECT_THAT(rig.logStarting("Memory: "),
                ElementsAre("Memory: loaded 2.0 GB, peak 2.0 GB (13%), end 2.0 GB, pressure normal, swap 0.0 GB"));
    // Four more sampling times pass after the stop. The count stays at 3, so the sampling ended
    // with the session.
    rig.executor.advance(Seconds(120));
    EXPECT_EQ(readings.memory, 3);
}

TEST(ConditionsTest, TheConditionsKeepBatteryLowPowerAndTheWorstHeat) {
    Readings readings;  // outlives the rig, which reads it to the end
    ControllerRig rig;
    // In each reading the first flag is battery, the second low power, and the number is the
    // thermal state.
    readings.sequence = {{true, false, 1}, {false, true, 0}, {false, false, 3}, {false, false, 7}};
    readings.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    rig.executor.advance(Seconds(30));
    // Readings at 0 and 30 s are merged: each flag stays true once seen, and the higher heat wins,
    // so {true, false, 1} and {false, true, 0} give {true, true, 1}.
    EXPECT_EQ(c.sessionMetrics().conditions, (MacConditions{true, true, 1}));
    // Brings the readings of 60 and 90 s, with heat 3 and 7. Taken as it stands, 7 would win as
    // the highest.
    rig.executor.advance(Seconds(60));
    // A thermal state out of range counts as nominal.
    EXPECT_EQ(c.sessionMetrics().conditions, (MacConditions{true, true, 3}));
}

TEST(ConditionsTest, NominalThenSeriousThenFairIsSeriousAndOneBatteryReadingCountsForTheSession) {
    Readings readings;  // outlives the rig, which reads it to the end
    ControllerRig rig;
    readings.sequence = {{false, false, 0}, {true, false, 2}, {false, false, 1}};
    readings.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    rig.executor.advance(Seconds(60));
    // Taken at 0, 30 and 60 s. Heat 2 from the middle one outlasts the later 1, and its battery
    // flag holds although the readings around it have none.
    EXPECT_EQ(readings.conditions, 3);
    EXPECT_EQ(c.sessionMetrics().conditions, (MacConditions{true, false, 2}));
}

// The low count is kept for the launch: later checks use it again instead of probing, and each of
// the two advices is written once.
TEST(ConditionsTest, ALowHeadroomAdvisesOncePerMomentAndIsNotProbedAgain) {
    Readings readings;  // outlives the rig, which reads it to the end
    ControllerRig rig;
    readings.headroom = 2500;
    readings.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    // The check at 60 s during a session depends on worship being on; without it only the start's
    // advice could be seen here.
    rig.worship->on = true;
    c.start(true);
    rig.executor.runUntilIdle();
    // 16384 less the headroom of 2500 is 13884. A low count is written as an exact number, while
    // enough headroom is written as "at most".
    EXPECT_TRUE(rig.logHas("Graphics buffers in use: 13884 of 16384"));
    EXPECT_EQ(c.restartNotice().get(), std::optional<std::string>(kStartAdvice));
    EXPECT_TRUE(rig.logHas(std::string("Status: ") + kStartAdvice + " [Restart Cantavo]"));

    rig.executor.advance(Seconds(60));
    // The running check at 60 s makes no probe of its own, yet it replaces the start's notice with
    // the running one.
    EXPECT_EQ(readings.probes, 1);
    EXPECT_EQ(c.restartNotice().get(), std::optional<std::string>(kRunningAdvice));
    // Passes the checks at 120 and 180 s, which find the advice already given and write nothing.
    rig.executor.advance(Seconds(120));
    EXPECT_THAT(rig.logStarting(std::string("Status: ") + kRunningAdvice), SizeIs(1));

    // A second session in the same launch: no new probe and no new advice.
    c.stop();
    c.start(true);
    rig.executor.advance(Seconds(60));
    EXPECT_EQ(readings.probes, 1);
    // These lists cover the whole log of the rig, so one line means that the second session added
    // none to the first.
    EXPECT_THAT(rig.logStarting("Graphics buffers in use"), SizeIs(1));
    EXPECT_THAT(rig.logStarting(std::string("Status: ") + kStartAdvice), SizeIs(1));
}

// A headroom of 3000 is enough where 2500 is not, so the limit lies between them. An ample count
// is not kept: each check probes afresh.
TEST(ConditionsTest, EnoughHeadroomIsLoggedOnlyAtTheStart) {
    Readings readings;  // outlives the rig, which reads it to the end
    ControllerRig rig;
    readings.headroom = 3000;
    readings.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    rig.worship->on = true;
    c.start(true);
    // Goes just past the check at 120 s and stays well short of the one at 180 s.
    rig.executor.advance(Seconds(125));
    EXPECT_EQ(readings.probes, 3);  // the start, 60 s and 120 s
    // 16384 less 3000 is 13384. The probes at 60 and 120 s find the same and add no line.
    EXPECT_THAT(rig.logStarting("Graphics buffers in use"),
                ElementsAre("Graphics buffers in use: at most 13384 of 16384"));
    EXPECT_EQ(c.restartNotice().get(), std::nullopt);
}

// headroom stays unset, so the probe is made and answers with no count. That must not be read as a
// headroom of zero, which would raise the advice.
TEST(ConditionsTest, WithoutACountNothingIsLoggedOrAdvised) {
    Readings readings;  // outlives the rig, which reads it to the end
    ControllerRig rig;
    readings.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    rig.executor.runUntilIdle();
    EXPECT_EQ(readings.probes, 1);
    EXPECT_THAT(rig.logStarting("Graphics buffers"), IsEmpty());
    EXPECT_EQ(c.restartNotice().get(), std::nullopt);
}

// ---- Screenshots

class SignedIn : public controller::Account {
public:
    // Having an identity is what counts as signed in. The cases signed out keep the account the
    // rig starts with.
    std::optional<Identity> identity() const override { return Identity{"ops@example.org", "acct-1"}; }
    std::string machineID() const override { return "machine-1"; }
};

// Stands in for the screen: take gives a fixed path at once, or fails with the exception the test
// has set.
class Pictures : public controller::Screenshots {
public:
    std::vector<Choice> choices() const override { return {{"window", "Cantavo window"}}; }
    Task<fs::path> take(Choice, Date) override {
        // The co_return below makes this a coroutine, so the exception travels in the Task to the
        // code that awaits it.
        if (failure) std::rethrow_exception(failure);
        co_return fs::path("/docs/Screenshots/2026-12-18 0700 Screenshot.jpg");
    }
    // Null means that the picture succeeds.
    std::exception_ptr failure;
};

// An upload queue that sends nothing. It has no jobs and its run ends at once; what the controller
// hands to report is kept for the test.
class Reports : public controller::UploadQueue {
public:
    std::vector<Job> jobs() const override { return {}; }
    std::optional<Outcome> outcome(const std::string&) const override { return std::nullopt; }
    Task<void> run() override { co_return; }
    void report(const std::string& message, const std::vector<fs::path>& files) override {
        reports.push_back({message, files});
    }
    std::vector<std::pair<std::string, std::vector<fs::path>>> reports;
};

TEST(ConditionsTest, AScreenshotSaysWhereItWentAndWhetherItIsSent) {
    const std::string saved = "Screenshot saved in Documents \u203a Cantavo \u203a Screenshots";
    struct Case {
        std::string name;
        bool signedIn;
        bool running;
        std::exception_ptr failure;
        std::string status;
        bool reported;
        bool needsPermission;
        std::string line;
    };
    const std::string placement = "Displays: 2; projector display: HDMI-1; projector and overlay closed";
    // Signing in decides whether a picture is reported, and running only changes the wording. A
    // Screenshots::Failure also carries a permission flag and a detail; the detail goes to the log
    // in brackets and stays out of the status. A plain Error has neither.
    const std::vector<Case> cases = {
        {"signed in, idle", true, false, nullptr, saved + " and sent to the publisher.", true, false,
         "Screenshot saved: 2026-12-18 0700 Screenshot.jpg (Cantavo window). " + placement},
        {"signed in, running", true, true, nullptr, saved + "; it is sent to the publisher when captions stop.", true,
         false, "Screenshot saved: 2026-12-18 0700 Screenshot.jpg (Cantavo window). " + placement},
        {"signed out, idle", false, false, nullptr, saved + ". Not sent: this computer isn't signed in.", false, false,
         "Screenshot saved: 2026-12-18 0700 Screenshot.jpg (Cantavo window). " + placement},
        {"signed out, running", false, true, nullptr, saved + ". Not sent: this computer isn't signed in.", false,
         false, "Screenshot saved: 2026-12-18 0700 Screenshot.jpg (Cantavo window). " + placement},
        {"no permission", true, false,
         std::make_exception_ptr(
             controller::Screenshots::Failure("Cantavo may not record the screen.", true, "portal refused")),
         "Cantavo may not record the screen.", false, true,
         "Screenshot failed: Cantavo may not record the screen. (portal refused)"},
        {"another failure", true, true, std::make_exception_ptr(Error("The picture could not be saved.")),
         "The picture could not be saved.", false, false, "Screenshot failed: The picture could not be saved."},
    };
    for (const auto& k : cases) {
        ControllerRig rig;
        auto pictures = std::make_shared<Pictures>();
        pictures->failure = k.failure;
        auto reports = std::make_shared<Reports>();
        // The services are put in before rig.make(), so the controller is built with them.
        rig.services.screenshots = pictures;
        rig.services.uploads = reports;
        if (k.signedIn) rig.services.account = std::make_shared<SignedIn>();
        rig.adjust = [&](CantavoViewModel::Context& context) {
            // placement is copied into this callback, because the controller keeps it and calls it
            // later, when the picture is taken.
            context.surroundings.windowPlacement = [placement] { return placement; };
        };
        auto& c = rig.make();
        rig.loadEngines();
        if (k.running) c.start(true);
        ASSERT_EQ(c.isRunning(), k.running) << k.name;
        c.takeScreenshot({"window", "Cantavo window"});
        // The screenshot is a task on the executor; its status, log line and report are there only
        // once it has run.
        rig.executor.runUntilIdle();
        EXPECT_EQ(c.statusMessage().get(), k.status) << k.name;
        EXPECT_EQ(c.screenshotNeedsPermission().get(), k.needsPermission) << k.name;
        EXPECT_TRUE(rig.logHas(k.line)) << k.name;
        // A report is made at once even while captions run, although the status then says that
        // sending waits for the stop.
        if (k.reported) {
            ASSERT_THAT(reports->reports, SizeIs(1)) << k.name;
            // The report leaves out the file name that the log line gives, and carries the whole
            // path in its list of files instead.
            EXPECT_EQ(reports->reports[0].first, "Screenshot (Cantavo window). " + placement) << k.name;
            EXPECT_THAT(reports->reports[0].second,
                        ElementsAre(fs::path("/docs/Screenshots/2026-12-18 0700 Screenshot.jpg")));
        } else {
            EXPECT_THAT(reports->reports, IsEmpty()) << k.name;
        }
    }
}

}  // namespace
}  // namespace cantavo
