// The input warning watch against a stand-in session controller whose sound check hears sox-made
// sound: what the bar shows and what the session log gets, tick by tick on a fake clock.
#include "checks/InputAlarmWatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/WatchFixtures.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Display = InputAlarm::Display;
using Kind = InputAlarm::Display::Kind;
using testing::loggedLines;
using testing::play;

}  // namespace

// Plays made sound through a fake controller into the input warning watch on a fake clock, then
// checks the bar and the session log. play() moves the clock with sound and idle() without; the
// watch follows the controller at half-second ticks, so a session started or ended by a test is
// noticed at the next one. Every change of the display is also collected in shown, which stays
// empty when the bar never changes. PrintTo makes failed comparisons readable, and it stands
// outside the unnamed namespace because GoogleTest finds it through the namespace of Display.
void PrintTo(const InputAlarm::Display& d, std::ostream* out) {
    *out << "{kind " << static_cast<int>(d.kind) << ", \"" << d.text << "\"}";
}

namespace {

class InputAlarmWatchTest : public ::testing::Test {
protected:
    ManualExecutor executor;
    testing::TempFolder tmp;
    // Kept in a file, not in memory, because one test opens it a second time to read what the next
    // run would.
    std::unique_ptr<Settings> settings = Settings::openFile(tmp / "settings.json");
    SessionLog log{tmp / "Logs", [this] { return executor.date(); }};
    std::shared_ptr<testing::FakeChecksController> controller = std::make_shared<testing::FakeChecksController>();
    InputAlarmWatch watch{executor, *settings, log};
    std::vector<Display> shown;
    // Declared after shown, which its callback fills, and after watch, whose display it follows.
    Connection watching = watch.display.changed.connect([this](const Display& d) { shown.push_back(d); });

    void SetUp() override {
        // The uid is the key of the device's record, here "inputClipping.stagebox".
        controller->uid = "stagebox";
        watch.attach(controller);
        executor.runUntilIdle();
    }
    void idle(double seconds) { executor.advance(Seconds(seconds)); }
};

TEST_F(InputAlarmWatchTest, AWebVideoSessionShowsNothingHoweverLoud) {
    controller->mode = InputMode::youtube;
    controller->startSession();
    // On the microphone this tone passes the 50 ms limit within two seconds.
    play(executor, *controller, testing::fullScaleTone(), 8);
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_EQ(watch.display.get(), Display::none());
    EXPECT_THAT(loggedLines(log), IsEmpty());
}

TEST_F(InputAlarmWatchTest, ASilentInputSeenInCheckSoundShowsAtOnceWhenTheSessionStarts) {
    controller->startCheckSound();
    // Three seconds are enough here: Check Sound does not wait the ten seconds that a session
    // does.
    play(executor, *controller, testing::speechOnSecondInput(), 3);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), (Display{Kind::silentInput,
                                     "Input 1 is silent; Input 2 has sound. Choose Input 2 under "
                                     "Audio Input."}));
    // Two more seconds of the same finding must not write a second log line.
    play(executor, *controller, testing::speechOnSecondInput(), 2);
    EXPECT_THAT(loggedLines(log),
                ElementsAre("Input warning: Check Sound: Input 1 is silent, Input 2 has sound; bar shown"));

    controller->startSession();  // the sound check starts afresh: it cannot tell for 2 s
    // No sound is played in this session, so the bar can only come from what Check Sound found and
    // handed on.
    idle(0.5);
    EXPECT_EQ(watch.display.get(), (Display{Kind::silentInput,
                                            "Input 1 is silent; Input 2 has sound. The captions hear Input 1: stop, "
                                            "choose Input 2 under Audio Input, and start again."}));
    EXPECT_THAT(loggedLines(log), ElementsAre("Input warning: Check Sound: Input 1 is silent, Input 2 has sound; bar "
                                              "shown",
                                              "Input warning: Input 1 is silent, Input 2 has sound; bar shown"));
}

TEST_F(InputAlarmWatchTest, TheLastSessionsNoticeThenClippingThenTheTraceOfThisSession) {
    InputAlarm::record({4, 30}, "stagebox", *settings);
    const std::string notice =
        "Last time the input was too loud for 4 of 30 minutes. Turn the GAIN knob on the audio interface down before "
        "you start (not the volume knob).";
    idle(0.5);  // before Start, on the microphone
    EXPECT_EQ(watch.display.get(), (Display{Kind::notice, notice}));

    controller->startSession();
    // One second short of the 120 s for which the notice stays; the next 1.5 s pass that limit.
    play(executor, *controller, testing::speech(), 119);
    EXPECT_EQ(watch.display.get(), (Display{Kind::notice, notice}));
    play(executor, *controller, testing::speech(), 1.5);
    EXPECT_EQ(watch.display.get(), Display::none()) << "the notice shows for the first 120 s";

    play(executor, *controller, testing::fullScaleTone(), 2);  // 42 ms of each second are at full scale
    const Display instruction{Kind::clipping,
                              "The input is too loud and distorting. Turn the GAIN knob for Input 1 on Stage box down "
                              "(counter-clockwise), or lower the mixer's send. The volume and monitor knobs do not "
                              "change this."};
    // Two seconds of tone give about 84 ms at full scale, more than the 50 ms needed.
    EXPECT_EQ(watch.display.get(), instruction);
    play(executor, *controller, testing::speech(), 9.5);
    EXPECT_EQ(watch.display.get(), instruction);
    // Ten seconds after the last full scale the instruction gives way to the text that says when
    // the bar will go.
    play(executor, *controller, testing::speech(), 0.5);
    EXPECT_EQ(watch.display.get(),
              (Display{Kind::clipping, "No distortion for 10 s. This goes away after 60 s if it stays clear."}));

    controller->running = false;  // stopped with the bar up
    // The watch learns of the stop at this tick; only then does it write the last log line, store
    // the record and show the trace.
    idle(0.5);
    EXPECT_EQ(watch.display.get(), (Display{Kind::trace, "The input distorted for 1 minute this session."}));
    auto lines = loggedLines(log);
    ASSERT_EQ(lines.size(), 3u);
    // The notice was on the bar before Start as well, but it is logged once, at Start.
    EXPECT_EQ(lines[0], "Input warning: notice shown at Start: " + notice);
    EXPECT_THAT(lines[1], ::testing::StartsWith("Input warning: too loud, "));
    EXPECT_THAT(lines[1], ::testing::EndsWith(" at full scale in the last minute; bar shown (1 of 3 min overloaded so "
                                              "far, peaks in 1)"));
    // The session lasted about 119 + 1.5 + 2 + 10 = 132.5 s, which is three started minutes.
    EXPECT_EQ(lines[2], "Input warning: stopped with the clipping bar up (1 of 3 min overloaded, peaks in 1)");
    // The record is what the next run of the application reads.
    auto reopened = Settings::openFile(tmp / "settings.json");
    EXPECT_EQ(InputAlarm::lastSession("stagebox", *reopened), (InputAlarm::LastSession{1, 3}));

    // The next clean session longer than a minute removes the record; the idle bar then shows nothing.
    controller->startSession();
    play(executor, *controller, testing::speech(), 61);
    // Second 61 is still within the time a notice would show, but 1 of 3 minutes is too little to
    // bring one.
    EXPECT_EQ(watch.display.get(), Display::none());
    controller->running = false;
    idle(0.5);
    EXPECT_EQ(watch.display.get(), Display::none());
    // 61 s reach into a second minute, so this clean session is long enough to remove the record.
    EXPECT_EQ(InputAlarm::lastSession("stagebox", *settings), std::nullopt);
}

TEST_F(InputAlarmWatchTest, AFloatingPointDeviceNeverShowsClipping) {
    controller->format = "float32-2ch-48000";
    controller->startSession();
    // The same tone clips a 16-bit device within two seconds. Floating-point samples can go beyond
    // full scale without being cut off, so reaching it proves no distortion.
    play(executor, *controller, testing::fullScaleTone(), 20);
    EXPECT_THAT(shown, IsEmpty());
    controller->running = false;
    idle(0.5);
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_THAT(loggedLines(log), IsEmpty());
}

// The format code comes from the device's own format, never the sound server's: a 16-bit device
// and one whose format is unknown are warned of clipping.
TEST_F(InputAlarmWatchTest, ASixteenBitDeviceAndOneOfUnknownFormatAreWarnedOfClipping) {
    for (const auto& format :
         {SoundCheck::formatName(StreamFormat{false, 16, 48'000, 2}, 2), SoundCheck::formatName(std::nullopt, 2)}) {
        controller->format = format;
        controller->startSession();
        play(executor, *controller, testing::fullScaleTone(), 2);
        EXPECT_EQ(watch.display.get().kind, Kind::clipping) << format;
        controller->running = false;
        // Lets the watch see the session end, so the second format is judged in a session of its
        // own.
        idle(0.5);
    }
}

TEST_F(InputAlarmWatchTest, NoSoundForAMinuteShowsNoSignal) {
    controller->startSession();
    idle(60);  // the session is seen at the next tick, half a second after Start
    EXPECT_EQ(watch.display.get(), Display::none());
    // Ticks come every half second and the first one started the count, so the full minute is
    // reached 60.5 s after Start.
    idle(0.5);
    EXPECT_EQ(watch.display.get(),
              (Display{Kind::noSignal,
                       "No sound is reaching Cantavo from the input. Check the cable, that the mixer's "
                       "send is up, and the interface's gain."}));
    EXPECT_THAT(loggedLines(log), ElementsAre("Input warning: no signal since Start (1:00); bar shown"));
}

TEST_F(InputAlarmWatchTest, AControllerThatIsGoneLeavesTheBarAsItWas) {
    InputAlarm::record({5, 20}, "stagebox", *settings);
    idle(0.5);
    const Display before = watch.display.get();
    ASSERT_EQ(before.kind, Kind::notice);
    controller.reset();
    // Were the bar still being refreshed, removing the record would take the notice away. That it
    // stays shows that the ticks leave the display alone once the controller is gone.
    settings->remove("inputClipping.stagebox");
    idle(2);
    EXPECT_EQ(watch.display.get(), before);
}

}  // namespace
}  // namespace cantavo
