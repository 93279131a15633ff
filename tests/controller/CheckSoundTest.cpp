// Check Sound on a fake clock: when it starts at all, its opening and closing lines, the stop after
// 600 s, a check too short to judge, a device that does not open, no sound arriving, and a session
// started while it listens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Starts Check Sound and lets the microphone question be answered.
void startCheck(ControllerRig& rig, CantavoViewModel& c) {
    c.toggleSoundCheck();
    rig.executor.runUntilIdle();
}

std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

TEST(CheckSoundTest, ItStartsOnlyWithTheMicrophoneAndNoSession) {
    struct Case {
        std::string name;
        InputMode mode;
        bool running;
        bool starts;
    };
    for (const auto& k : {Case{"microphone, idle", InputMode::microphone, false, true},
                          Case{"web video", InputMode::youtube, false, false},
                          Case{"media file", InputMode::mediaFile, false, false},
                          Case{"captions running", InputMode::microphone, true, false}}) {
        ControllerRig rig;
        auto& c = rig.make();
        rig.loadEngines();
        if (k.running) {
            c.start(true);
            ASSERT_TRUE(c.isRunning()) << k.name;
        }
        c.setInputMode(k.mode);
        startCheck(rig, c);
        EXPECT_EQ(ControllerProbe::checksSound(c), k.starts) << k.name;
        EXPECT_EQ(rig.server->openStreams("mic"), k.starts || k.running ? 1 : 0) << k.name;
    }
}

TEST(CheckSoundTest, ACheckLeftRunningStopsAfter600SecondsWithItsVerdictAndPeaks) {
    ControllerRig rig;
    auto& c = rig.make();
    startCheck(rig, c);
    ASSERT_TRUE(c.isMonitoring().get());
    EXPECT_EQ(c.recordingSummary().get(), std::nullopt);
    const auto opened = rig.logStarting("Check Sound: ");
    ASSERT_THAT(opened, SizeIs(1));
    EXPECT_THAT(opened[0], StartsWith("Check Sound: Test Microphone sends "));
    EXPECT_THAT(opened[0], ::testing::Not(::testing::HasSubstr("would record")));

    rig.speak(3.0);
    rig.executor.advance(Seconds(599.9));
    EXPECT_TRUE(c.isMonitoring().get());
    EXPECT_THAT(rig.logStarting("Check Sound stopped"), IsEmpty());
    rig.executor.advance(Seconds(0.1));
    EXPECT_FALSE(c.isMonitoring().get());
    EXPECT_FALSE(ControllerProbe::checksSound(c));
    EXPECT_EQ(rig.server->openStreams("mic"), 0);
    const auto stopped = rig.logStarting("Check Sound stopped: ");
    ASSERT_THAT(stopped, SizeIs(1));
    EXPECT_THAT(stopped[0], ::testing::Not(StartsWith("Check Sound stopped: no sound measured")));
    EXPECT_THAT(stopped[0], EndsWith("; listened to Input 1, level 0 dB; loudest per input: In 1 \u221220 dBFS"));
}

TEST(CheckSoundTest, ACheckUnderTwoSecondsMeasuredNoSound) {
    ControllerRig rig;
    rig.settings->setBool("recordAudio", true);
    auto& c = rig.make();
    c.setInputGainDb(-3);
    startCheck(rig, c);
    EXPECT_EQ(c.recordingSummary().get(), std::optional<std::string>("32-bit float \u00B7 mono \u00B7 16 kHz"));
    const auto opened = rig.logStarting("Check Sound: ");
    ASSERT_THAT(opened, SizeIs(1));
    EXPECT_THAT(opened[0], EndsWith("; would record 32-bit float mono 16000 Hz"));
    rig.speak(1.0);
    c.toggleSoundCheck();
    const auto stopped = rig.logStarting("Check Sound stopped: ");
    ASSERT_THAT(stopped, SizeIs(1));
    EXPECT_THAT(stopped[0], StartsWith("Check Sound stopped: no sound measured; listened to Input 1, level \u22123 dB"));
    EXPECT_EQ(c.recordingSummary().get(), std::nullopt);
    EXPECT_FALSE(c.isMonitoring().get());
}

TEST(CheckSoundTest, ADeviceThatDoesNotOpenSaysWhyAndNothingListens) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.server->refuses = true;
    startCheck(rig, c);
    EXPECT_EQ(c.statusMessage().get(),
              "Could not listen to the audio input: The audio input mic is busy");
    EXPECT_FALSE(c.isMonitoring().get());
    EXPECT_FALSE(ControllerProbe::checksSound(c));
    rig.executor.advance(Seconds(600));
    EXPECT_THAT(rig.logStarting("Check Sound stopped"), IsEmpty());
}

TEST(CheckSoundTest, NoSoundInTheFirstThreeSecondsIsSaidBesideTheButton) {
    ControllerRig rig;
    auto& c = rig.make();
    startCheck(rig, c);
    rig.executor.advance(Seconds(2.9));
    EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);
    rig.executor.advance(Seconds(0.2));
    EXPECT_TRUE(c.soundCheckNotice().get().has_value());
    EXPECT_TRUE(c.isMonitoring().get());
    // The next press clears it.
    c.toggleSoundCheck();
    startCheck(rig, c);
    EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);
}

// Start closes the check, with its line, before the session opens its own capture.
TEST(CheckSoundTest, StartingASessionEndsTheCheckBeforeTheSessionOpensItsInput) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    startCheck(rig, c);
    ASSERT_EQ(rig.server->openStreams("mic"), 1);
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    EXPECT_FALSE(ControllerProbe::checksSound(c));
    EXPECT_EQ(rig.server->openStreams("mic"), 1);
    EXPECT_TRUE(c.isMonitoring().get());
    const auto lines = rig.logLines();
    const auto stopped = indexOf(lines, "Check Sound stopped: no sound measured; listened to Input 1, level 0 dB");
    const auto gainControl = indexOf(lines, "Input gain control: ");
    ASSERT_GE(stopped, 0);
    ASSERT_GE(gainControl, 0);
    EXPECT_LT(stopped, gainControl);
    // The check's 600 s end does not touch the session.
    rig.executor.advance(Seconds(600));
    EXPECT_TRUE(c.isRunning());
    EXPECT_THAT(rig.logStarting("Check Sound stopped"), SizeIs(1));
}

TEST(CheckSoundTest, LeavingTheMicrophoneInputEndsTheCheck) {
    ControllerRig rig;
    auto& c = rig.make();
    startCheck(rig, c);
    c.setInputMode(InputMode::youtube);
    EXPECT_FALSE(c.isMonitoring().get());
    EXPECT_EQ(rig.server->openStreams("mic"), 0);
    EXPECT_THAT(rig.logStarting("Check Sound stopped: "), SizeIs(1));
}

}  // namespace
}  // namespace cantavo
