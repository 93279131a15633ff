// The operator's input settings: the gain's log line after a second of quiet, the gain each
// channel remembers, the device chosen again, and the check that system audio arrives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(InputSettingsTest, OnlyTheLastGainOfASecondIsWrittenAndOnlyWhileASessionRuns) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    // Without a session the change is not written, even after twice the quiet time.
    c.setInputGainDb(3);
    rig.executor.advance(Seconds(2));
    EXPECT_THAT(rig.logStarting("Input level: "), IsEmpty());

    c.start(true);
    ASSERT_TRUE(c.isRunning());
    const auto atStart = rig.logStarting("Input level: ").size();  // the start's own line
    c.setInputGainDb(4);
    rig.executor.advance(Seconds(0.4));
    c.setInputGainDb(5);
    rig.executor.advance(Seconds(0.4));
    // The last change comes 0.8 s after the first. At the next check 1.7 s have passed since the
    // first but only 0.9 s since this one, so no line is due: each change starts the second again.
    // The final 0.2 s brings the quiet to 1.1 s.
    c.setInputGainDb(-2.4f);
    rig.executor.advance(Seconds(0.9));
    EXPECT_EQ(rig.logStarting("Input level: ").size(), atStart);
    rig.executor.advance(Seconds(0.2));
    const auto lines = rig.logStarting("Input level: ");
    ASSERT_EQ(lines.size(), atStart + 1);
    // The gain of -2.4 is written in whole decibels, with the Unicode minus sign and not a hyphen.
    EXPECT_EQ(lines.back(), "Input level: \u22122 dB");
}

TEST(InputSettingsTest, EachChannelKeepsItsOwnGain) {
    ControllerRig rig;
    rig.server->addSource("desk", "Desk Interface", 48000, 2);
    // Device and gain are stored before make(), so the controller starts on the desk, at Input 1.
    // Gains are kept under device and channel together. Channels count from 0 in code and from 1
    // in keys and log lines: input(1) is "input2" and "Input 2".
    rig.settings->setString("inputDeviceUID", "desk");
    rig.settings->setNumber("inputGainDb.desk.input2", 9);
    auto& c = rig.make();
    c.setInputGainDb(2);
    // A channel with a remembered gain takes it; one without keeps the current gain for itself.
    c.setInputChoice(InputChoice::input(1));
    EXPECT_EQ(c.inputGainDb().get(), 9.0f);
    c.setInputChoice(InputChoice::mix());
    // The mix has no stored gain, so the 9 dB taken from Input 2 stays and is saved under the
    // mix's own key.
    EXPECT_EQ(c.inputGainDb().get(), 9.0f);
    EXPECT_EQ(rig.settings->number("inputGainDb.desk.mix"), std::optional<double>(9));
    EXPECT_EQ(rig.settings->string("inputChoice.desk"), std::optional<std::string>("mix"));
    EXPECT_THAT(rig.logStarting("Captions hear: "),
                ElementsAre("Captions hear: Input 2 (was Input 1; chosen in the input panel)",
                            "Captions hear: All inputs mixed (was Input 2; chosen in the input panel)"));
}

TEST(InputSettingsTest, TheSameDeviceAgainReloadsWhatItRemembers) {
    ControllerRig rig;
    rig.server->addSource("desk", "Desk Interface", 48000, 2);
    auto& c = rig.make();
    c.setInputDeviceUID(std::string("desk"));
    EXPECT_EQ(rig.settings->string("inputDeviceUID"), std::optional<std::string>("desk"));
    // Changed behind the controller's back, to be picked up only when the device is chosen again.
    // Skipping a choice equal to the current one would leave the old channel and gain in force.
    rig.settings->setString("inputChoice.desk", "input2");
    rig.settings->setNumber("inputGainDb.desk.input2", -5);
    c.setInputDeviceUID(std::string("desk"));
    EXPECT_EQ(c.inputChoice().get(), InputChoice::input(1));
    EXPECT_EQ(c.inputGainDb().get(), -5.0f);
    // Choosing no device removes the key instead of storing an empty name.
    c.setInputDeviceUID(std::nullopt);
    EXPECT_FALSE(rig.settings->contains("inputDeviceUID"));
}

TEST(InputSettingsTest, ADeviceWithoutGainControlSaysSo) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    EXPECT_TRUE(rig.logHas("Input gain control: Test Microphone, Input 1: none (master: none)"));
    // Starting on the channel already in force is no change, so no such line is written.
    EXPECT_THAT(rig.logStarting("Captions hear: "), IsEmpty());
}

TEST(InputSettingsTest, SystemAudioThatNeverArrivesIsSaidAfterFourSeconds) {
    // Each pass has a fresh rig, so neither log nor clock carries over.
    for (bool stopsEarly : {false, true}) {
        ControllerRig rig;
        rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
        auto& c = rig.make();
        rig.loadEngines();
        c.setInputMode(InputMode::youtube);
        c.setYoutubeURLString("https://youtu.be/dQw4w9WgXcQ");
        c.start(true);
        ASSERT_TRUE(c.isRunning());
        // Monitoring stays off in this mode even after start(true).
        EXPECT_FALSE(c.isMonitoring().get());
        rig.executor.advance(Seconds(3.5));
        // The stop comes at 3.5 s, before the check is due; the clock then runs on to 4.5 s, past
        // the four seconds, to show that a stopped session no longer reports missing audio.
        if (stopsEarly) c.stop();
        rig.executor.advance(Seconds(1));
        if (stopsEarly) {
            EXPECT_THAT(rig.logStarting("Status: No system audio"), IsEmpty());
        } else {
            EXPECT_EQ(c.statusMessage().get(),
                      "No system audio is arriving from the capture tap. Stop and start again.");
        }
    }
}

}  // namespace
}  // namespace cantavo
