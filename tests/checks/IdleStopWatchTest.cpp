// The idle-stop watch against a stand-in session controller on a fake clock: the warning, the
// reminder and the stop with their log lines, alerts and the one Start/Stop; what keeps a session
// running; which sessions are never judged.
#include "checks/IdleStopWatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/WatchFixtures.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = IdleStop::State;
using testing::loggedLines;

// Runs the idle-stop watch on a fake clock against a fake controller, with settings in memory and
// the session log in a temporary folder. SetUp attaches the controller; from then on idle() moves
// the clock, and the watch looks at the controller, the settings and the dialog callback at every
// half-second tick. A change made by a test therefore shows only after the next tick. Results are
// read from the watch's state and texts, the log, the controller's toggles, and the alerts and
// attention counters that the Desktop callbacks raise.
class IdleStopWatchTest : public ::testing::Test {
protected:
    ManualExecutor executor;
    testing::TempFolder tmp;
    std::unique_ptr<Settings> settings = Settings::inMemory();
    SessionLog log{tmp / "Logs", [this] { return executor.date(); }};
    std::shared_ptr<testing::FakeChecksController> controller = std::make_shared<testing::FakeChecksController>();
    int alerts = 0;
    int attention = 0;
    bool dialog = false;
    // Declared last because it is built from the members above and its callbacks use dialog,
    // alerts and attention. Members are destroyed in reverse order, so the watch goes before them.
    IdleStopWatch watch{
        executor, *settings, log,
        IdleStopWatch::Desktop{[this] { return dialog; }, [this] { ++alerts; }, [this] { ++attention; }}};

    void SetUp() override {
        watch.attach(controller);
        // Lets work that attaching made ready run before any test moves the clock.
        executor.runUntilIdle();
    }
    void idle(double seconds) { executor.advance(Seconds(seconds)); }
    // Starts a session on the next tick's boundary, so that times below count from it.
    void startSession() {
        controller->startSession();
        idle(0.5);
    }
};

TEST_F(IdleStopWatchTest, WarnsAtTwentyMinutesRemindsAtOneMinuteLeftAndStopsAtTwentyFive) {
    startSession();
    idle(1199.5);
    EXPECT_EQ(watch.state.get(), State::running());
    EXPECT_EQ(alerts, 0);
    idle(0.5);
    EXPECT_EQ(watch.state.get(), State::warning(300));
    EXPECT_EQ(IdleStop::warningText(watch.warnedAfter.get(), watch.state.get().secondsLeft),
              "No sound for 20 minutes. Stopping in 5:00.");
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(attention, 1);
    // 240 of the 300 s pass, which leaves 60: the reminder sounds the alert and asks for attention
    // a second time.
    idle(240);
    EXPECT_EQ(watch.state.get(), State::warning(60));
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(attention, 2);
    idle(59.5);
    EXPECT_EQ(controller->toggles, 0);
    idle(0.5);
    EXPECT_EQ(controller->toggles, 1);
    EXPECT_FALSE(controller->running);
    EXPECT_EQ(watch.stoppedText.get(), "Stopped after 25 minutes without sound. Press Start to listen again.");
    // More ticks after the stop must not press Start/Stop again, because a second press would
    // start the session once more.
    idle(10);
    EXPECT_EQ(controller->toggles, 1);
    EXPECT_EQ(watch.state.get(), State::running());
    EXPECT_THAT(loggedLines(log),
                ElementsAre("Idle: Idle stop on (warn after 20:00 quiet, stop 5:00 later)",
                            "Idle: no sound, line or operator action for 20:00; warning shown with alert sound, "
                            "stopping in 5:00",
                            "Idle: 1:00 left before stopping; alert sounded again",
                            "Idle: stopped after 25:00 without sound, line or operator action (Idle stop on)"));
    // The note stays until the next session runs.
    EXPECT_TRUE(watch.stoppedText.get());
    startSession();
    EXPECT_EQ(watch.stoppedText.get(), std::nullopt);
}

TEST_F(IdleStopWatchTest, KeepRunningEndsTheWarningAndTheQuietStartsAgain) {
    startSession();
    idle(1250);
    ASSERT_EQ(watch.state.get().kind, State::Kind::warning);
    watch.keepRunning();
    // The state changes at the next tick, but the new quiet counts from about the press at 1250 s,
    // which the log gives as 20:50.
    idle(0.5);
    EXPECT_EQ(watch.state.get(), State::running());
    EXPECT_EQ(loggedLines(log).back(), "Idle: kept running (Keep Running) after 20:50 quiet");
    // With the half second above this makes 1199.5 s since the press, just short of a new warning.
    // One more second passes the limit.
    idle(1199);
    EXPECT_EQ(watch.state.get(), State::running());
    idle(1);
    EXPECT_EQ(watch.state.get().kind, State::Kind::warning);
}

TEST_F(IdleStopWatchTest, SpeechLinesAndTheOperatorKeepTheSessionRunning) {
    startSession();
    idle(1190);
    // Without this sound the quiet would reach 1190 + 3 + 20 = 1213 s and the warning would be up.
    testing::play(executor, *controller, testing::speech(), 3);  // sound above -60 dB
    idle(20);
    EXPECT_EQ(watch.state.get(), State::running());
    idle(1170);
    // Unfinished text counts as a line too. The sound ended 20 + 1170 = 1190 s ago, so the next 40
    // s would otherwise bring the warning.
    controller->lines.partialText = "and the";
    idle(40);
    EXPECT_EQ(watch.state.get(), State::running());
    idle(1170);
    controller->ops.inputGainDb = 3;
    idle(40);
    EXPECT_EQ(watch.state.get(), State::running());
    // A click counts once it is 0.3 s old: one at a tick is counted at the next.
    idle(1170);
    watch.noteOperatorInput(executor.date());
    idle(40);
    EXPECT_EQ(watch.state.get(), State::running());
    // The counter covers the whole run, so a warning that came and went between the state checks
    // would show here.
    EXPECT_EQ(alerts, 0);
}

TEST_F(IdleStopWatchTest, AClickCountsOnceItIsAThirdOfASecondOld) {
    startSession();
    idle(1200);
    ASSERT_EQ(watch.state.get().kind, State::Kind::warning);
    idle(0.3);
    // The click comes at 1200.3 s. The tick at 1200.5 finds it 0.2 s old and passes it over; the
    // tick at 1201.0 finds it 0.7 s old and counts it.
    watch.noteOperatorInput(executor.date());
    idle(0.2);
    EXPECT_EQ(watch.state.get().kind, State::Kind::warning) << "0.2 s old at this tick: too young to count";
    idle(0.5);
    EXPECT_EQ(watch.state.get(), State::running());
    // The quiet runs to the tick that counted the click, 1201 s, and not to the click at 1200.3 s,
    // which would read 20:00.
    EXPECT_EQ(loggedLines(log).back(), "Idle: kept running (operator action) after 20:01 quiet");
}

TEST_F(IdleStopWatchTest, AnOpenDialogKeepsTheQuietAtZeroAndCancelsAWarning) {
    startSession();
    idle(1200);
    ASSERT_EQ(watch.state.get().kind, State::Kind::warning);
    dialog = true;
    idle(0.5);
    EXPECT_EQ(watch.state.get(), State::running());
    idle(3000);
    EXPECT_EQ(watch.state.get(), State::running());
    // Only the first warning sounded; 3000 s with the dialog open added none.
    EXPECT_EQ(alerts, 1);
    dialog = false;
    // The last tick that saw the dialog open set the quiet to zero, so the next warning is due a
    // full 1200 s after it.
    idle(1199.5);
    EXPECT_EQ(watch.state.get(), State::running());
    idle(0.5);
    EXPECT_EQ(watch.state.get().kind, State::Kind::warning);
}

TEST_F(IdleStopWatchTest, WebVideoAndMediaFileSessionsAreNeverJudged) {
    for (InputMode mode : {InputMode::youtube, InputMode::mediaFile}) {
        controller->mode = mode;
        startSession();
        // Twice the 1500 s after which a microphone session would have been stopped.
        idle(3000);
        EXPECT_EQ(watch.state.get(), State::running());
        EXPECT_EQ(controller->toggles, 0);
        // Ends the session directly instead of through the toggle, so toggles counts only what the
        // watch does.
        controller->running = false;
    }
    // Not even the line about the idle stop being on is written for these sessions.
    EXPECT_THAT(loggedLines(log), IsEmpty());
    // Switching away from the microphone during a session ends the judging.
    controller->mode = InputMode::microphone;
    startSession();
    idle(1250);
    ASSERT_EQ(watch.state.get().kind, State::Kind::warning);
    controller->mode = InputMode::youtube;
    idle(0.5);
    EXPECT_EQ(watch.state.get(), State::running());
    // Takes the session to about 1850 s, well past the stop that was due at 1500.
    idle(600);
    EXPECT_EQ(controller->toggles, 0);
}

TEST_F(IdleStopWatchTest, TheSettingsSwitch) {
    startSession();
    idle(10);
    settings->setBool("idleStopEnabled", false);
    idle(0.5);
    // No warning was up after 10 s, so the line does not say that one was cancelled.
    EXPECT_EQ(loggedLines(log).back(), "Idle: Idle stop switched off in Settings");
    idle(3000);
    EXPECT_EQ(controller->toggles, 0);
    EXPECT_EQ(alerts, 0);
    controller->running = false;
    // Gives the watch a tick on which no session runs, so that the next start is seen as a new
    // session and logs its own start line.
    idle(0.5);
    startSession();
    EXPECT_EQ(loggedLines(log).back(), "Idle: Idle stop off in Settings; quiet sessions keep running");
}

TEST_F(IdleStopWatchTest, QuittingEndsTheJudgingAndAStopIsOnlyCarriedOutWhileJudged) {
    startSession();
    idle(1400);
    // The warning has been up since 1200 s and the stop is due at 1500. The 200 s that follow pass
    // that moment, yet nothing is toggled.
    controller->quitting = true;
    idle(200);
    EXPECT_EQ(controller->toggles, 0);
    EXPECT_EQ(watch.state.get(), State::running());
}

}  // namespace
}  // namespace cantavo
