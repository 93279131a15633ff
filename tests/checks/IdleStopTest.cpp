// The idle stop's rule on a fake clock: warning, reminder, stop, activities, the switch, its texts.
#include "checks/IdleStop.h"

#include <gtest/gtest.h>

#include "core/Settings.h"

namespace cantavo {
namespace {

using Event = IdleStop::Event;
using State = IdleStop::State;
using Activity = IdleStop::Activity;

// Drives the idle-stop rule directly with points in time and no executor: at() turns seconds after
// kStart into a Date, and check, note and setOn return an event or nothing. The fixture starts
// judging at kStart, so in its tests the quiet counts from second 0. The rule remembers its last
// activity, its warning and whether the reminder was given, so the order of calls matters and
// times within a test move forward. Each event is then handed to logLine to compare the session
// log's wording. The last tests cover the texts and the stored switch without the fixture.
const Date kStart = Date(std::chrono::seconds(1'900'000'000));
// The explicit cast lets fractional seconds such as 1199.5 become Date's own unit, which a plain
// addition may refuse to do.
Date at(double seconds) { return kStart + std::chrono::duration_cast<Date::duration>(Seconds(seconds)); }

class IdleStopRule : public ::testing::Test {
protected:
    IdleStop idle;
    // A new IdleStop is not judging: setOn on one only records the switch and returns no event.
    // The timings below need this call first.
    void SetUp() override { idle.startJudging(kStart); }
};

TEST_F(IdleStopRule, WarnsAfterTwentyMinutesRemindsAtOneMinuteLeftAndStopsAfterFive) {
    EXPECT_EQ(idle.check(at(1199.5)), std::nullopt);
    EXPECT_EQ(idle.state(at(1199.5)), State::running());
    auto warned = idle.check(at(1200));
    ASSERT_EQ(warned, Event::warned(1200));
    EXPECT_EQ(idle.logLine(*warned),
              "Idle: no sound, line or operator action for 20:00; warning shown with alert sound, stopping in 5:00");
    EXPECT_EQ(idle.state(at(1200)), State::warning(300));
    EXPECT_EQ(idle.state(at(1200.8)), State::warning(300));  // 299.2 s left
    EXPECT_EQ(idle.check(at(1439.5)), std::nullopt);
    // The warning came at 1200 and the stop is due at 1500, so one minute is left at 1440.
    EXPECT_EQ(idle.check(at(1440)), Event::lastMinute());
    EXPECT_EQ(idle.logLine(Event::lastMinute()), "Idle: 1:00 left before stopping; alert sounded again");
    EXPECT_EQ(idle.check(at(1450)), std::nullopt);  // once
    // With 0.4 s left the state still says 1: the remainder is rounded up, so the countdown does
    // not reach 0 before the stop.
    EXPECT_EQ(idle.state(at(1499.6)), State::warning(1));
    auto stopped = idle.check(at(1500));
    ASSERT_EQ(stopped, Event::stopped(1500));
    EXPECT_EQ(idle.logLine(*stopped),
              "Idle: stopped after 25:00 without sound, line or operator action (Idle stop on)");
    EXPECT_EQ(idle.state(at(1500)), State::stop());
    // Once stopped, nothing changes until the period ends.
    EXPECT_EQ(idle.note(Activity::sound, at(1501)), std::nullopt);
    // After the stop the switch is still recorded in isOn, but it gives no event and cannot take
    // the stop back.
    EXPECT_EQ(idle.setOn(false, at(1501)), std::nullopt);
    EXPECT_FALSE(idle.isOn);
    EXPECT_EQ(idle.state(at(1502)), State::stop());
}

TEST_F(IdleStopRule, AnActivityRestartsTheQuietAndDuringAWarningKeepsRunning) {
    EXPECT_EQ(idle.note(Activity::line, at(600)), std::nullopt);
    EXPECT_EQ(idle.check(at(1200)), std::nullopt);
    // The line at 600 restarted the quiet, so 1200 was only 600 s into it and the warning moves to
    // 600 + 1200 = 1800.
    ASSERT_EQ(idle.check(at(1800)), Event::warned(1200));
    ASSERT_EQ(idle.check(at(2040)), Event::lastMinute());
    auto kept = idle.note(Activity::keepRunning, at(2050.4));
    // The event carries the quiet since the last activity, 2050.4 - 600 = 1450.4 s, which the log
    // line cuts to 24:10.
    ASSERT_EQ(kept, Event::keptRunning(Activity::keepRunning, 1450.4));
    EXPECT_EQ(idle.logLine(*kept), "Idle: kept running (Keep Running) after 24:10 quiet");
    EXPECT_EQ(idle.state(at(2051)), State::running());
    // The reminder is armed again for the next warning.
    ASSERT_EQ(idle.check(at(3250.4)), Event::warned(1200));
    EXPECT_EQ(idle.check(at(3490.4)), Event::lastMinute());
    EXPECT_EQ(idle.logLine(Event::keptRunning(Activity::operatorAction, 61.5)),
              "Idle: kept running (operator action) after 1:01 quiet");
}

TEST_F(IdleStopRule, ShortWarningsGiveNoReminder) {
    // A warning of 60 s starts with just one minute left, so a reminder would fall together with
    // the warning itself. The only events are the warning at 1200 and the stop at 1260.
    idle.settings.warnFor = 60;
    ASSERT_EQ(idle.check(at(1200)), Event::warned(1200));
    EXPECT_EQ(idle.check(at(1230)), std::nullopt);
    EXPECT_EQ(idle.check(at(1260)), Event::stopped(1260));
}

TEST_F(IdleStopRule, TheSwitchRestartsTheQuietAndOffCancelsAWarning) {
    ASSERT_EQ(idle.check(at(1200)), Event::warned(1200));
    auto off = idle.setOn(false, at(1300));
    // The second value tells whether a warning was up when the switch changed, and it adds
    // "warning cancelled" to the log line.
    ASSERT_EQ(off, Event::switched(false, true));
    EXPECT_EQ(idle.logLine(*off), "Idle: Idle stop switched off in Settings; warning cancelled");
    EXPECT_EQ(idle.state(at(5000)), State::running());
    EXPECT_EQ(idle.check(at(5000)), std::nullopt);
    EXPECT_EQ(idle.note(Activity::sound, at(5000)), std::nullopt);
    auto on = idle.setOn(true, at(6000));
    ASSERT_EQ(on, Event::switched(true, false));
    EXPECT_EQ(idle.logLine(*on), "Idle: Idle stop switched on in Settings; quiet counted from now");
    EXPECT_EQ(idle.check(at(7199)), std::nullopt);
    // Quiet time from before the switch came back on does not count: 6000 + 1200 = 7200.
    EXPECT_EQ(idle.check(at(7200)), Event::warned(1200));
    EXPECT_EQ(idle.logLine(Event::switched(false, false)), "Idle: Idle stop switched off in Settings");
    // While not judging the switch is only recorded.
    IdleStop notJudging;
    EXPECT_EQ(notJudging.setOn(false, kStart), std::nullopt);
    EXPECT_FALSE(notJudging.isOn);
    EXPECT_EQ(notJudging.startLine(), "Idle: Idle stop off in Settings; quiet sessions keep running");
}

TEST(IdleStopTexts, SpansRoundAndMinutesAndSecondsTruncate) {
    // Seconds are rounded first, so 1199.6 becomes 1200 and reads "20 minutes". From 120 s on,
    // leftover seconds are dropped (150 gives "2 minutes"); below that only a full minute or zero
    // is given in minutes, so 90 stays "90 seconds".
    const std::pair<double, const char*> spans[] = {
        {30, "30 seconds"}, {60, "1 minute"},     {90, "90 seconds"}, {120, "2 minutes"},     {150, "2 minutes"},
        {300, "5 minutes"}, {1200, "20 minutes"}, {0, "0 minutes"},   {1199.6, "20 minutes"}, {119.4, "119 seconds"}};
    for (const auto& [seconds, text] : spans) EXPECT_EQ(IdleStop::span(seconds), text) << seconds;
    EXPECT_EQ(IdleStop::warningText(1200, 299), "No sound for 20 minutes. Stopping in 4:59.");
    EXPECT_EQ(IdleStop::warningText(1230.2, 60), "No sound for 20 minutes. Stopping in 1:00.");
    IdleStop idle;
    EXPECT_EQ(idle.startLine(), "Idle: Idle stop on (warn after 20:00 quiet, stop 5:00 later)");
    // Clock-style times are cut, not rounded: 1200.9 s still reads 20:00.
    EXPECT_EQ(idle.logLine(Event::warned(1200.9)),
              "Idle: no sound, line or operator action for 20:00; warning shown with alert sound, stopping in 5:00");
    EXPECT_EQ(idle.state(kStart), State::running());
}

TEST(IdleStopSettings, IsOnUnlessStoredOffAsABoolean) {
    auto settings = Settings::inMemory();
    EXPECT_TRUE(IdleStop::Settings::isEnabled(*settings));
    // A stored value that is not a boolean counts as no choice, so the idle stop stays on.
    settings->setString("idleStopEnabled", "no");
    EXPECT_TRUE(IdleStop::Settings::isEnabled(*settings));
    settings->setBool("idleStopEnabled", false);
    EXPECT_FALSE(IdleStop::Settings::isEnabled(*settings));
    settings->setBool("idleStopEnabled", true);
    EXPECT_TRUE(IdleStop::Settings::isEnabled(*settings));
}

}  // namespace
}  // namespace cantavo
