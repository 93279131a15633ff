// The input warning's rules, tick by tick on a fake clock, its texts and the per-device record.
#include "checks/InputAlarm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Event = InputAlarm::Event;
using Problem = InputAlarm::Problem;
using Silent = InputAlarm::SilentInput;

// Feeds the input alarm one update at a time, each with a time, the running total of seconds at
// full scale, whether signal was heard and an optional report of a silent input. begin starts a
// session and may carry over a silent input already seen; each update returns the bars that were
// shown or cleared, in order. The alarm compares an update with earlier ones, so times rise and
// totals grow unless a reset is meant. Later tests cover the texts and the record of overloaded
// minutes kept for each device in Settings.
const Date kStart = Date(std::chrono::seconds(1'900'000'000));
Date at(double seconds) { return kStart + std::chrono::duration_cast<Date::duration>(Seconds(seconds)); }

class InputAlarmTicks : public ::testing::Test {
protected:
    InputAlarm alarm;
    void SetUp() override { alarm.begin(kStart, std::nullopt); }
    // The total is cumulative, not the amount since the last tick. By default signal is heard and
    // no input is reported silent, so the clipping tests do not raise the other two problems.
    std::vector<Event> tick(double t, double total, std::optional<bool> signal = true,
                            std::optional<Silent> silent = std::nullopt) {
        return alarm.update(at(t), total, signal, silent);
    }
};

TEST_F(InputAlarmTicks, FiftyMillisecondsAtFullScaleWithinAMinuteClipsAndFortyNineDoNot) {
    EXPECT_THAT(tick(0.5, 0.020), IsEmpty());
    EXPECT_THAT(tick(30, 0.049), IsEmpty());
    EXPECT_EQ(alarm.problem, std::nullopt);
    // Exactly 50 ms within the last minute is enough: 20 ms at 0.5 s, 29 more by 30 s and the last
    // one at 30.5 s.
    EXPECT_THAT(tick(30.5, 0.050), ElementsAre(Event::shown(Problem::clipping)));
    EXPECT_EQ(alarm.logLine(Event::shown(Problem::clipping), at(30.5), 6),
              "Input warning: too loud, 50 ms at full scale in the last minute; bar shown (1 of 1 min overloaded so "
              "far, peaks in 1; Cantavo level +6 dB)");
    // 49 ms that fall out of the last minute before the 50th do not add up.
    InputAlarm other;
    other.begin(kStart, std::nullopt);
    EXPECT_THAT(other.update(at(1), 0.049, true, std::nullopt), IsEmpty());
    // The total reads 50 ms, but 49 of them came at 1 s and are 60 s old by now, so only 1 ms lies
    // in the last minute.
    EXPECT_THAT(other.update(at(61), 0.050, true, std::nullopt), IsEmpty());
}

TEST_F(InputAlarmTicks, ClippingHoldsUntilSixtySecondsPassWithoutFullScale) {
    ASSERT_THAT(tick(10, 0.1), ElementsAre(Event::shown(Problem::clipping)));
    // An unchanged total means no new full scale, so the 60 s run from the tick at 10 s.
    for (double t = 10.5; t < 70; t += 0.5) ASSERT_THAT(tick(t, 0.1), IsEmpty()) << t;
    // 59.5 s have passed since the last full scale, and the value is cut to 59.
    EXPECT_EQ(alarm.clearSeconds(at(69.5)), 59);
    EXPECT_THAT(tick(70, 0.1), ElementsAre(Event::cleared(Problem::clipping)));
    // Second 70 lies in the second minute of the session, hence 1 of 2.
    EXPECT_EQ(alarm.logLine(Event::cleared(Problem::clipping), at(70), 0),
              "Input warning: no full scale for 60 s; bar cleared (1 of 2 min overloaded so far, peaks in 1)");
    EXPECT_EQ(alarm.clearSeconds(at(70)), std::nullopt);
}

TEST_F(InputAlarmTicks, NoSignalComesAtTheFirstTickAMinuteAfterStartAndOneHeardTickPreventsIt) {
    for (double t = 0.5; t < 60; t += 0.5) ASSERT_THAT(tick(t, 0, false), IsEmpty()) << t;
    // An empty value means that it is not known whether there was signal. It does not count as
    // heard, so the bar still comes.
    EXPECT_THAT(tick(60, 0, std::nullopt), ElementsAre(Event::shown(Problem::noSignal)));
    EXPECT_EQ(alarm.logLine(Event::shown(Problem::noSignal), at(60.7), 0),
              "Input warning: no signal since Start (1:00); bar shown");
    EXPECT_THAT(tick(75.2, 0, true), ElementsAre(Event::cleared(Problem::noSignal)));
    EXPECT_EQ(alarm.logLine(Event::cleared(Problem::noSignal), at(75.2), 0),
              "Input warning: sound arrived after 1:15; no-signal bar cleared");

    InputAlarm heard;
    heard.begin(kStart, std::nullopt);
    // The problem is no signal since Start, so one heard tick rules it out for the rest of the
    // session, however quiet it gets.
    heard.update(at(3), 0, true, std::nullopt);
    for (double t = 3.5; t < 300; t += 0.5) ASSERT_THAT(heard.update(at(t), 0, false, std::nullopt), IsEmpty());
}

TEST_F(InputAlarmTicks, ASilentInputShowsAfterTenSecondsWithoutABreak) {
    // The first number is the silent input the captions listen to, the second the one with sound,
    // both numbered as the texts show them.
    const Silent s{1, 2};
    for (double t = 0; t <= 9.9; t += 0.3) ASSERT_THAT(tick(t, 0, true, s), IsEmpty()) << t;
    // This tick has no report, so the run that began at 0 s ends just before its ten seconds are
    // full.
    EXPECT_THAT(tick(10.0, 0, true), IsEmpty());  // the run broke at 9.9 s
    for (double t = 10.5; t < 20.5; t += 0.5) ASSERT_THAT(tick(t, 0, false, s), IsEmpty()) << t;
    // The new run began at 10.5 s and must last ten seconds by itself.
    EXPECT_THAT(tick(20.5, 0, false, s), ElementsAre(Event::shown(Problem::silentInput)));
    EXPECT_EQ(alarm.logLine(Event::shown(Problem::silentInput), at(20.5), 0),
              "Input warning: Input 1 is silent, Input 2 has sound; bar shown");
    // Without a report and without sound on the listened input, it stays 10 s after the last report.
    EXPECT_THAT(tick(30.4, 0, false), IsEmpty());
    // The last report came at 20.5 s: at 30.4 s the bar is held for 9.9 s, at 30.5 s the ten
    // seconds are up.
    EXPECT_THAT(tick(30.5, 0, false), ElementsAre(Event::cleared(Problem::silentInput)));
    EXPECT_EQ(alarm.logLine(Event::cleared(Problem::silentInput), at(30.5), 0),
              "Input warning: Input 1 has sound now, or Input 2 went quiet; silent-input bar cleared");
}

TEST_F(InputAlarmTicks, AShownSilentInputGoesAtTheFirstTickWithoutAReportWhenTheListenedInputHasSound) {
    InputAlarm carried;
    carried.begin(kStart, Silent{1, 2});
    // A silent input handed to begin is shown at the first tick that reports it again, without the
    // ten-second wait.
    EXPECT_THAT(carried.update(at(0.5), 0, false, Silent{1, 2}), ElementsAre(Event::shown(Problem::silentInput)));
    // Sound on the listened input settles the matter, so the bar does not wait ten seconds for
    // further reports.
    EXPECT_THAT(carried.update(at(1), 0, true, std::nullopt), ElementsAre(Event::cleared(Problem::silentInput)));
}

TEST_F(InputAlarmTicks, ClippingWinsOverASilentInputWhichComesBackWhenClippingEnds) {
    const Silent s{1, 2};
    alarm.begin(kStart, s);
    // Both problems hold at this tick, but only one bar is shown at a time and clipping comes
    // first.
    EXPECT_THAT(tick(0.5, 0.2, false, s), ElementsAre(Event::shown(Problem::clipping)));
    for (double t = 1; t < 60.5; t += 0.5) ASSERT_THAT(tick(t, 0.2, false, s), IsEmpty()) << t;
    // One update returns both events. The clearing comes first, so whoever applies them in order
    // ends with the silent-input bar up.
    EXPECT_THAT(tick(60.5, 0.2, false, s),
                ElementsAre(Event::cleared(Problem::clipping), Event::shown(Problem::silentInput)));
}

TEST_F(InputAlarmTicks, MinutesCountFiftyMillisecondsAsClippedAndAnyFullScaleAsPeaks) {
    tick(10, 0.050);      // minute 0: exactly 50 ms
    tick(70, 0.050001);   // minute 1: 0.001 ms
    tick(130, 0.051001);  // minute 2: 1 ms
    // The minutes gained 50 ms, 0.001 ms and 1 ms, the differences between the totals. Only the
    // first reaches 50 ms, yet all three have some full scale.
    EXPECT_EQ(alarm.clippedMinutes(), 1);
    EXPECT_EQ(alarm.peakMinutes(), 3);
    EXPECT_EQ(alarm.traceText(), "The input distorted for 1 minute this session.");
    // 200 ms less the earlier 51.001 ms puts about 149 ms into minute 3, the second clipped one.
    tick(190, 0.2);
    EXPECT_EQ(alarm.traceText(), "The input distorted for 2 minutes this session.");
    // A total below the last one is a reset of the sound check: it counts from zero again.
    tick(250, 0.06);
    // Counted from zero, the 60 ms make minute 4 clipped; a plain difference would have been -140
    // ms.
    EXPECT_EQ(alarm.clippedMinutes(), 3);
}

TEST(InputAlarmTexts, AreTheOperatorsWords) {
    EXPECT_EQ(InputAlarm::msText(9.94), "9.9 ms");
    // Below 10 ms one decimal is shown. 9.95 would round to 10.0, so it takes the whole-number
    // form already.
    EXPECT_EQ(InputAlarm::msText(9.95), "10 ms");
    EXPECT_EQ(InputAlarm::msText(52.5), "53 ms");
    EXPECT_EQ(InputAlarm::clippingText(std::nullopt, std::nullopt),
              "The input is too loud and distorting. Turn the GAIN knob on the audio interface down "
              "(counter-clockwise), or lower the mixer's send. The volume and monitor knobs do not change this.");
    // InputChoice::input counts from zero, so input(1) is named Input 2. The numbers in a
    // SilentInput are already the shown ones.
    EXPECT_EQ(InputAlarm::clippingText("Scarlett 2i2 USB", InputChoice::input(1)),
              "The input is too loud and distorting. Turn the GAIN knob for Input 2 on Scarlett 2i2 USB down "
              "(counter-clockwise), or lower the mixer's send. The volume and monitor knobs do not change this.");
    EXPECT_NE(InputAlarm::clippingText("X", InputChoice::mix()).find("Turn the GAIN knobs on X down"),
              std::string::npos);
    EXPECT_EQ(InputAlarm::clearingText(10), "No distortion for 10 s. This goes away after 60 s if it stays clear.");
    EXPECT_EQ(InputAlarm::silentInputText({1, 2}, false),
              "Input 1 is silent; Input 2 has sound. Choose Input 2 under Audio Input.");
    // With true the text first tells the operator to stop, as it is used while a session runs.
    EXPECT_EQ(InputAlarm::silentInputText({1, 2}, true),
              "Input 1 is silent; Input 2 has sound. The captions hear Input 1: stop, choose Input 2 under Audio "
              "Input, and start again.");
    // Two overloaded minutes in thirty bring no notice, three do.
    EXPECT_EQ(InputAlarm::noticeText(InputAlarm::LastSession{2, 30}), std::nullopt);
    EXPECT_EQ(InputAlarm::noticeText(InputAlarm::LastSession{3, 30}),
              "Last time the input was too loud for 3 of 30 minutes. Turn the GAIN knob on the audio interface down "
              "before you start (not the volume knob).");
    EXPECT_EQ(InputAlarm::noticeText(std::nullopt), std::nullopt);
    // With no session started, the log line counts no time.
    InputAlarm idle;
    EXPECT_EQ(idle.logLine(Event::shown(Problem::noSignal), kStart, -3.4f),
              "Input warning: no signal since Start (0:00); bar shown");
    idle.begin(kStart, std::nullopt);
    // The level is rounded to whole decibels and written with the minus sign U+2212, not a hyphen.
    // The no-signal line above leaves it out.
    EXPECT_EQ(idle.logLine(Event::shown(Problem::clipping), at(5), -3.4f),
              "Input warning: too loud, 0.0 ms at full scale in the last minute; bar shown (0 of 1 min overloaded so "
              "far, peaks in 0; Cantavo level \u22123 dB)");
    // This alarm had no report of a silent input, so there are no numbers to name and the line
    // falls back to general words.
    EXPECT_EQ(idle.logLine(Event::shown(Problem::silentInput), at(5), 0),
              "Input warning: the captions' input is silent, another has sound; bar shown");
    EXPECT_EQ(idle.logLine(Event::cleared(Problem::silentInput), at(5), 0),
              "Input warning: the captions' input has sound now; silent-input bar cleared");
}

TEST(InputAlarmRecord, IsKeptRemovedOrStoredAsTheSessionEndedAndReadBackAfterReopening) {
    testing::TempFolder tmp;
    const auto file = tmp / "settings.json";
    const std::optional<std::string> device = "alsa_input.usb-Focusrite_Scarlett_2i2-00.analog-stereo";
    {
        // Each block closes its Settings before the next one opens the file, so what is read back
        // comes from the disk.
        auto settings = Settings::openFile(file);
        InputAlarm::record({4, 30}, device, *settings);
        // The second number counts started minutes, so 50 s is 1. A clean session that short says
        // too little to remove the record.
        InputAlarm::record({0, 1}, device, *settings);  // a 50 s clean session leaves it
    }
    {
        auto settings = Settings::openFile(file);
        EXPECT_EQ(InputAlarm::lastSession(device, *settings), (InputAlarm::LastSession{4, 30}));
        // Without a device name another key, "inputClipping.default", is read, so this device's
        // record is not found.
        EXPECT_EQ(InputAlarm::lastSession(std::nullopt, *settings), std::nullopt);
        InputAlarm::record({0, 2}, device, *settings);  // a 61 s clean session removes it
    }
    {
        auto settings = Settings::openFile(file);
        EXPECT_EQ(InputAlarm::lastSession(device, *settings), std::nullopt);
        // The entry itself is gone; a clean session is not stored as zero minutes.
        EXPECT_FALSE(settings->contains("inputClipping." + *device));
        InputAlarm::record({1, 3}, std::nullopt, *settings);  // 150 s with one clipped minute
    }
    auto settings = Settings::openFile(file);
    EXPECT_EQ(settings->jsonText("inputClipping.default"), "[1,3]");
    EXPECT_EQ(InputAlarm::lastSession(std::nullopt, *settings), (InputAlarm::LastSession{1, 3}));
}

TEST(InputAlarmRecord, OfAnyOtherShapeIsIgnored) {
    auto settings = Settings::inMemory();
    // Only an array of exactly two whole numbers is a record. Anything else reads as no record, so
    // a damaged settings file brings no false notice.
    for (const char* shape : {"[1]", "[1,2,3]", "\"1,3\"", "[1.5,3]", "[\"1\",3]", "{\"a\":1}", "[true,3]", "7"}) {
        settings->setJsonText("inputClipping.default", shape);
        EXPECT_EQ(InputAlarm::lastSession(std::nullopt, *settings), std::nullopt) << shape;
    }
    // 5.0 has no fraction and is taken as 5, unlike the 1.5 above.
    settings->setJsonText("inputClipping.default", "[5.0,20]");
    EXPECT_EQ(InputAlarm::lastSession(std::nullopt, *settings), (InputAlarm::LastSession{5, 20}));
}

}  // namespace
}  // namespace cantavo
