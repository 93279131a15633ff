// Check Sound on a fake clock: when it starts at all, a refused microphone, a choice changed while
// the microphone is asked for, its opening and closing lines, the stop after 600 s, a check too
// short to judge, a device that does not open, no sound arriving, and a session started while it
// listens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/AudioInputDevice.h"
#include "audio/MicSource.h"
#include "audio/PulseServer.h"
#include "checks/InputChecksController.h"
#include "support/Child.h"
#include "support/LibriVox.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Starts Check Sound and lets the microphone question be answered.
void startCheck(ControllerRig& rig, CantavoViewModel& c) {
    // The press only asks for the microphone. The answer comes through the executor, so nothing is
    // open until it has run. The button is a toggle: calling this while a check listens would
    // close that check instead.
    c.toggleSoundCheck();
    rig.executor.runUntilIdle();
}

// Finds the first line that begins with the prefix; rfind with position 0 matches at the start of
// a line only. The result is signed so that -1 can mean absent, which callers must rule out before
// they compare positions.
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
    for (const auto& k :
         {Case{"microphone, idle", InputMode::microphone, false, true},
          Case{"web video", InputMode::youtube, false, false}, Case{"media file", InputMode::mediaFile, false, false},
          Case{"captions running", InputMode::microphone, true, false}}) {
        ControllerRig rig;
        auto& c = rig.make();
        rig.loadEngines();
        if (k.running) {
            c.start(true);
            ASSERT_TRUE(c.isRunning()) << k.name;
        }
        // Set after the session start, so the last row presses the button with the microphone
        // chosen and captions running.
        c.setInputMode(k.mode);
        startCheck(rig, c);
        EXPECT_EQ(ControllerProbe::checksSound(c), k.starts) << k.name;
        // The running session holds one stream of its own. A count of 2 there would mean that the
        // check had opened a second one beside it.
        EXPECT_EQ(rig.server->openStreams("mic"), k.starts || k.running ? 1 : 0) << k.name;
    }
}

// A refused microphone opens nothing and says why beside the button, again at every press.
TEST(CheckSoundTest, ARefusedMicrophoneSaysWhyAndOpensNothing) {
    ControllerRig rig;
    rig.permissions.microphone.set(PermissionStatus::denied);
    auto& c = rig.make();
    for (int press = 0; press < 2; ++press) {
        c.toggleSoundCheck();
        EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);  // each press clears the last notice
        rig.executor.runUntilIdle();
        EXPECT_EQ(c.soundCheckNotice().get(), std::optional<std::string>(AudioPermissions::kMicrophoneNotice));
        EXPECT_FALSE(c.isMonitoring().get());
        EXPECT_FALSE(ControllerProbe::checksSound(c));
        EXPECT_EQ(rig.server->openStreams("mic"), 0);
        EXPECT_EQ(c.recordingSummary().get(), std::nullopt);
    }
    // Neither an opening nor a closing line may appear after the two presses, since no check ever
    // began.
    EXPECT_THAT(rig.logStarting("Check Sound"), IsEmpty());
}

// Asked for the microphone the first time, the check starts after the grant only when the
// operator's choices still allow it.
TEST(CheckSoundTest, AChoiceChangedWhileTheMicrophoneIsAskedForKeepsTheCheckClosed) {
    struct Case {
        const char* name;
        std::function<void(CantavoViewModel&)> meanwhile;
        bool starts;
    };
    const Case cases[] = {
        {"nothing changed", [](CantavoViewModel&) {}, true},
        {"the web video input chosen", [](CantavoViewModel& c) { c.setInputMode(InputMode::youtube); }, false},
        {"the media file input chosen", [](CantavoViewModel& c) { c.setInputMode(InputMode::mediaFile); }, false},
        {"there and back to the microphone",
         [](CantavoViewModel& c) {
             // What counts is the choice in force when the answer comes, not whether it changed in
             // between.
             c.setInputMode(InputMode::youtube);
             c.setInputMode(InputMode::microphone);
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ControllerRig rig;
        rig.permissions.microphone.set(PermissionStatus::notDetermined);
        auto& c = rig.make();
        c.toggleSoundCheck();
        k.meanwhile(c);  // before the answer comes
        rig.executor.runUntilIdle();
        // The grant arrives in every row, so a check that stays closed does so because of the
        // operator's choice and not for want of permission.
        EXPECT_EQ(rig.permissions.microphone.get(), PermissionStatus::authorized);
        EXPECT_EQ(ControllerProbe::checksSound(c), k.starts);
        EXPECT_EQ(c.isMonitoring().get(), k.starts);
        EXPECT_EQ(rig.server->openStreams("mic"), k.starts ? 1 : 0);
        // The notice explains a refusal. A check given up because of another choice stays silent.
        EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);
    }
}

TEST(CheckSoundTest, ACheckLeftRunningStopsAfter600SecondsWithItsVerdictAndPeaks) {
    ControllerRig rig;
    auto& c = rig.make();
    startCheck(rig, c);
    ASSERT_TRUE(c.isMonitoring().get());
    EXPECT_EQ(c.recordingSummary().get(), std::nullopt);
    // The colon belongs to the prefix: it keeps the closing line, "Check Sound stopped: ", out of
    // this search.
    const auto opened = rig.logStarting("Check Sound: ");
    ASSERT_THAT(opened, SizeIs(1));
    EXPECT_THAT(opened[0], StartsWith("Check Sound: Test Microphone sends "));
    // Recording is off by default in the rig, so the opening line says nothing about a recording
    // format and there is no summary to show.
    EXPECT_THAT(opened[0], ::testing::Not(::testing::HasSubstr("would record")));

    // Enough sound for a verdict. The speech does not move the fake clock: 599.9 s and then 0.1 s
    // make up the whole 600 s.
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
    // The minus is the typographic sign U+2212, not a hyphen. A peak of −20 dBFS is a tenth of
    // full scale, as 20 · log10(0.1) = −20.
    EXPECT_THAT(stopped[0], EndsWith("; listened to Input 1, level 0 dB; loudest per input: In 1 \u221220 dBFS"));
}

TEST(CheckSoundTest, ACheckUnderTwoSecondsMeasuredNoSound) {
    ControllerRig rig;
    // With recording on, the check also tells which format a session would record, in the summary
    // and at the end of the opening line.
    rig.settings->setBool("recordAudio", true);
    auto& c = rig.make();
    c.setInputGainDb(-3);
    startCheck(rig, c);
    EXPECT_EQ(c.recordingSummary().get(), std::optional<std::string>("32-bit float \u00B7 mono \u00B7 16 kHz"));
    const auto opened = rig.logStarting("Check Sound: ");
    ASSERT_THAT(opened, SizeIs(1));
    EXPECT_THAT(opened[0], EndsWith("; would record 32-bit float mono 16000 Hz"));
    // Sound does arrive, but one second is too little to judge, so the closing line has no
    // verdict.
    rig.speak(1.0);
    c.toggleSoundCheck();
    const auto stopped = rig.logStarting("Check Sound stopped: ");
    ASSERT_THAT(stopped, SizeIs(1));
    // Only the start is compared, which leaves the peaks at the end of the line open. The level
    // shows the gain set above.
    EXPECT_THAT(stopped[0],
                StartsWith("Check Sound stopped: no sound measured; listened to Input 1, level \u22123 dB"));
    // The summary belongs to the listening check and goes when it closes.
    EXPECT_EQ(c.recordingSummary().get(), std::nullopt);
    EXPECT_FALSE(c.isMonitoring().get());
}

TEST(CheckSoundTest, ADeviceThatDoesNotOpenSaysWhyAndNothingListens) {
    ControllerRig rig;
    auto& c = rig.make();
    // The microphone is granted but the sound server turns the stream down, so the reason goes to
    // the status message rather than the notice beside the button.
    rig.server->refuses = true;
    startCheck(rig, c);
    EXPECT_EQ(c.statusMessage().get(), "Could not listen to the audio input: The audio input mic is busy");
    EXPECT_FALSE(c.isMonitoring().get());
    EXPECT_FALSE(ControllerProbe::checksSound(c));
    // A failed opening must not leave the 600 s stop pending, or a closing line would appear for a
    // check that never listened.
    rig.executor.advance(Seconds(600));
    EXPECT_THAT(rig.logStarting("Check Sound stopped"), IsEmpty());
}

TEST(CheckSoundTest, NoSoundInTheFirstThreeSecondsIsSaidBesideTheButton) {
    ControllerRig rig;
    auto& c = rig.make();
    startCheck(rig, c);
    // No audio is delivered at all here. The two steps, 2.9 s and then 0.2 s, reach 3.1 s and so
    // fall on either side of the three-second limit.
    rig.executor.advance(Seconds(2.9));
    EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);
    rig.executor.advance(Seconds(0.2));
    EXPECT_TRUE(c.soundCheckNotice().get().has_value());
    // The notice is a hint only; the check goes on listening.
    EXPECT_TRUE(c.isMonitoring().get());
    // The next press clears it.
    c.toggleSoundCheck();
    // The press before this one closed the running check, so this one opens a new check, whose own
    // three seconds have only begun.
    startCheck(rig, c);
    EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);
}

TEST(CheckSoundTest, TheNoSoundNoticeGoesWhenTheSpeakerStarts) {
    ControllerRig rig;
    auto& c = rig.make();
    startCheck(rig, c);
    // An amplitude of 0 delivers samples that are all zero. Audio does arrive, unlike in the test
    // above, and the notice can therefore speak of silence.
    rig.speak(1.0, 0.0f);
    rig.executor.advance(Seconds(MicSource::kNoSoundSeconds));
    ASSERT_EQ(c.soundCheckNotice().get(),
              "Test Microphone sends only silence. Check its cable, the input it uses and its gain.");
    rig.speak(1.0);
    // The real sound is already delivered; the test lets this time pass before it expects the
    // notice to be gone.
    rig.executor.advance(Seconds(MicSource::kSoundWatchSeconds));
    EXPECT_EQ(c.soundCheckNotice().get(), std::nullopt);
    EXPECT_TRUE(c.isMonitoring().get());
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
    // Still one stream, now the session's: had the check kept its own, there would be two.
    EXPECT_EQ(rig.server->openStreams("mic"), 1);
    // Monitoring is true for a session as well, so it cannot tell the two apart; checksSound above
    // does that.
    EXPECT_TRUE(c.isMonitoring().get());
    const auto lines = rig.logLines();
    const auto stopped = indexOf(lines, "Check Sound stopped: no sound measured; listened to Input 1, level 0 dB");
    // This line comes from the session's start, so its place after the closing line shows that the
    // check ended first. Both positions are tested for -1 before they are compared.
    const auto gainControl = indexOf(lines, "Input gain control: ");
    ASSERT_GE(stopped, 0);
    ASSERT_GE(gainControl, 0);
    EXPECT_LT(stopped, gainControl);
    // The check's 600 s end does not touch the session.
    rig.executor.advance(Seconds(600));
    EXPECT_TRUE(c.isRunning());
    // The closing line written at the session's start stays the only one; the old time limit adds
    // no second.
    EXPECT_THAT(rig.logStarting("Check Sound stopped"), SizeIs(1));
}

TEST(CheckSoundTest, LeavingTheMicrophoneOrChangingTheInputEndsTheCheck) {
    struct Case {
        std::string name;
        std::function<void(CantavoViewModel&)> change;
        std::string listened;  // the input the stop line names
    };
    // In the second row the check already listens to "mic", and choosing that device by name still
    // ends it. In the last row the closing line names Input 1, the input that was heard, and not
    // the mix just chosen.
    const std::vector<Case> cases = {
        {"web video input", [](CantavoViewModel& c) { c.setInputMode(InputMode::youtube); }, "Input 1"},
        {"another device", [](CantavoViewModel& c) { c.setInputDeviceUID("mic"); }, "Input 1"},
        {"all inputs mixed", [](CantavoViewModel& c) { c.setInputChoice(InputChoice::mix()); }, "Input 1"},
    };
    for (const auto& k : cases) {
        ControllerRig rig;
        auto& c = rig.make();
        startCheck(rig, c);
        ASSERT_TRUE(c.isMonitoring().get()) << k.name;
        k.change(c);
        EXPECT_FALSE(c.isMonitoring().get()) << k.name;
        EXPECT_EQ(rig.server->openStreams("mic"), 0) << k.name;
        const auto stopped = rig.logStarting("Check Sound stopped: ");
        ASSERT_THAT(stopped, SizeIs(1)) << k.name;
        // The comma closes the name, so that "Input 1" cannot match a longer number such as "Input
        // 10".
        EXPECT_THAT(stopped[0], ::testing::HasSubstr("; listened to " + k.listened + ",")) << k.name;
    }
}

// The controller as the input alarm and idle-stop watches see it.
TEST(CheckSoundTest, TheInputWatchesSeeTheCheckTheSessionAndTheOperatorsChoices) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    auto checks = c.inputChecks();
    // Repeated calls hand out the same object, so a watch that holds it stays with the current
    // one.
    EXPECT_EQ(checks, c.inputChecks());
    EXPECT_FALSE(checks->isMonitoring());
    startCheck(rig, c);
    EXPECT_TRUE(checks->isMonitoring());
    // Compares addresses: the watches read the controller's own measurement, not a copy of it.
    EXPECT_EQ(&checks->soundCheck(), &c.soundCheck());
    c.setInputGainDb(4);
    const auto mark = checks->operatorMark();
    EXPECT_EQ(mark.inputGainDb, 4);
    // No language was chosen in this test, so the mark carries the codes of the rig's starting
    // choices. The gain is the 4 dB set just before.
    EXPECT_EQ(mark.sourceLanguage, "ko+en-interpreter");
    EXPECT_EQ(mark.targetLanguage, "en");
    EXPECT_EQ(checks->inputGainDb(), 4);
    // This toggle acts on the captions, not on Check Sound: after it a session runs, and no
    // caption line has been counted yet.
    checks->toggle();
    EXPECT_TRUE(checks->isRunning());
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(checks->lineMark().captionLines, 0u);
    // Set on the controller after the object was handed out, which shows that the flag is read at
    // the moment of asking.
    c.isQuitting = true;
    EXPECT_TRUE(checks->isQuitting());
}

// Recorded speech played into a sound server of the test's own, heard through an input made over
// its output: the closing line judges it and names the loudest peak of each input.
TEST(CheckSoundTest, SpeechThroughASoundServerGivesAVerdictAndThePeakOfEachInput) {
    testing::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    std::string error;
    // A negative result means that the input could not be made; the reason is then in error.
    ASSERT_GE(pulse.addInput("desk", "Desk Interface", "device.bus=usb", &error), 0) << error;
    auto context = pulse.connect();
    ControllerRig rig;
    rig.settings->setString("inputDeviceUID", "desk");
    // Replaces the rig's fake server and input list with the test's own sound server, and has to
    // be in place before make() builds the controller.
    rig.adjust = [context](CantavoViewModel::Context& c) {
        c.soundServer = context;
        c.inputs = AudioInputs::live(context);
    };
    auto& c = rig.make();
    std::vector<float> speech;
    for (const auto& utterance : testing::libriVox()) {
        const auto samples = testing::readAudio(utterance.wav);
        speech.insert(speech.end(), samples.begin(), samples.end());
        // Stops once there are more than 128000 samples, 8 s at 16 kHz. The test comes after the
        // append, so the last utterance is kept whole.
        if (speech.size() > 16000 * 8) break;
    }
    startCheck(rig, c);
    // If the device did not open, the status message holds the reason and is printed with the
    // failure.
    ASSERT_TRUE(c.isMonitoring().get()) << c.statusMessage().get();
    ASSERT_TRUE(pulse.play(speech, 1, 16000));
    // Three seconds of measurement are enough for a verdict.
    ASSERT_TRUE(testing::waitFor([&] { return c.soundCheck().recentSpeechDb(60).has_value(); }, 20, &rig.executor));
    // Closes the check as soon as a speech level exists, without waiting for the recordings to
    // play to their end.
    c.toggleSoundCheck();
    pulse.stopPlaying();
    const auto stopped = rig.logStarting("Check Sound stopped: ");
    ASSERT_THAT(stopped, SizeIs(1));
    // Real speech has no fixed verdict, so any of the three words will do. The anchor at the start
    // rules out "no sound measured".
    EXPECT_THAT(stopped[0], ::testing::ContainsRegex("^Check Sound stopped: (good|fair|poor)"));
    // Ends before the figure, because the peak depends on the recordings and on the way through
    // the server.
    EXPECT_THAT(stopped[0], ::testing::HasSubstr("; listened to Input 1, level 0 dB; loudest per input: In 1 "));
    const auto opened = rig.logStarting("Check Sound: Desk Interface sends ");
    EXPECT_THAT(opened, SizeIs(1));
}

}  // namespace
}  // namespace cantavo
