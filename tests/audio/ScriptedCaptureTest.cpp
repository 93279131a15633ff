// Capture logic against a scripted sound server: exact buffers in, exact chunks out, and the ends,
// restarts and change notices of a server, with the threads a real one uses.
#include <gtest/gtest.h>

#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioInputDevice.h"
#include "audio/CaptureStage.h"
#include "audio/MicSource.h"
#include "audio/ScriptedSoundServer.h"
#include "audio/SystemTapSource.h"
#include "core/MainExecutor.h"

namespace cantavo {
namespace {

using testing::ScriptedSoundServer;

// Interleaved frames whose channel c holds c + 1 tenths, with a NaN now and then.
std::vector<float> frames(std::size_t count, int channels) {
    // The values are laid out frame by frame, so channel c of frame i sits at i * channels + c.
    // With four channels, frame 2 begins at index 8 and its third channel is index 10, which holds
    // 0.3.
    std::vector<float> out(count * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) out[i * static_cast<std::size_t>(channels) + c] = 0.1f * (c + 1);
    }
    // The step of 1001 is odd, so the NaNs wander over the channels instead of staying in one:
    // with four channels, indexes 5, 1006, 2007 and 3008 fall in channels 1, 2, 3 and 0. A block
    // of 10 frames of 4 has a single NaN, in frame 1.
    for (std::size_t i = 5; i < out.size(); i += 1001) out[i] = std::numeric_limits<float>::quiet_NaN();
    return out;
}

// What a source delivered, from the server's thread.
struct Received {
    std::mutex lock;
    std::vector<std::vector<float>> chunks;
    void add(std::span<const float> chunk) {
        std::lock_guard guard(lock);
        chunks.emplace_back(chunk.begin(), chunk.end());
    }
    std::vector<std::vector<float>> all() {
        std::lock_guard guard(lock);
        return chunks;
    }
};

// Each test starts with one four-channel input and one stereo monitor, both set as defaults
// through their names. The executor is manual, so work posted to it waits until the test calls
// runUntilIdle or advance; this lets a test look at the state between a server event and its
// report.
class ScriptedCapture : public ::testing::Test {
protected:
    void SetUp() override {
        server->addSource("desk", "Desk Interface", 48000, 4);
        server->addSource("out.monitor", "Monitor of Output", 44100, 2, true);
        server->setDefaults({"desk", "out"});
    }
    // Looks the index up by name and dereferences the result, so it needs the desk source to exist
    // and the server to be up: after goAway the lookup throws.
    std::uint32_t deskId() { return server->source(std::string("desk"))->index; }

    ManualExecutor executor;
    std::shared_ptr<ScriptedSoundServer> server = std::make_shared<ScriptedSoundServer>();
};

// Input 2 counts from zero, so it is the third channel, whose samples are 0.3.
TEST_F(ScriptedCapture, TheMicrophoneDeliversTheChosenChannelThroughTheCaptureStage) {
    MicSource mic(deskId(), "desk", "Desk Interface", executor, server);
    mic.choose(InputChoice::input(2));
    Received got;
    mic.start([&](std::span<const float> chunk) { got.add(chunk); });
    EXPECT_EQ(mic.openedDevice(), "desk");
    EXPECT_EQ(mic.deviceRate(), 48000);

    // Cut as a device might: the same chunks as the stage gives for the whole in one piece.
    auto input = frames(48000, 4);
    for (std::size_t at = 0, n = 0; at < 48000; ++n) {
        // Buffers alternate between 960 and 441 frames, neither of which need line up with a
        // chunk. After 34 such pairs 47634 frames are gone, and min cuts the last buffer to the
        // remaining 366.
        std::size_t take = std::min<std::size_t>(n % 2 ? 441 : 960, 48000 - at);
        server->deliver("desk", std::vector<float>(input.begin() + static_cast<std::ptrdiff_t>(at * 4),
                                                   input.begin() + static_cast<std::ptrdiff_t>((at + take) * 4)));
        at += take;
    }
    // The expected chunks come from a stage of the same rate and channel count that is given the
    // whole second in one push, so a difference can only come from the cutting or from what the
    // source does around the stage.
    CaptureStage reference(48000, 4);
    std::vector<std::vector<float>> expected;
    reference.onChunk = [&](std::span<const float> chunk) { expected.emplace_back(chunk.begin(), chunk.end()); };
    reference.push(input.data(), 48000, InputChoice::input(2));
    // The comparison is exact, and as a NaN never equals itself, it also fails if one of the NaNs
    // in the input gets through to a chunk. Reading now is in order because deliver returns after
    // the handlers have run.
    EXPECT_EQ(got.all(), expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_NEAR(expected.back()[800], 0.3f, 1e-3) << "channel 3 holds three tenths";
}

// The executor is not run in this test, so the switch must be reported from within deliver, on the
// server's thread. The plain vectors need no lock because deliver waits for its handlers before
// the test reads them.
TEST_F(ScriptedCapture, AChangeOfChoiceIsHeardOnTheNextBuffer) {
    MicSource mic(deskId(), "desk", "Desk Interface", executor, server);
    std::vector<int> heard;
    std::vector<float> selected;
    mic.onSwitchHeard = [&](int token, Date) { heard.push_back(token); };
    // Copies the first channel of the buffer as it stands after the choice was applied; each later
    // buffer replaces the copy.
    mic.onSelected = [&](const AudioBuffer& b) { selected.assign(b.channels[0], b.channels[0] + b.frames); };
    mic.start([](std::span<const float>) {});
    server->deliver("desk", frames(10, 4));
    EXPECT_TRUE(heard.empty());
    mic.choose(InputChoice::mix(), 7);
    EXPECT_EQ(mic.chosen(), InputChoice::mix());
    server->deliver("desk", frames(10, 4));
    server->deliver("desk", frames(10, 4));
    EXPECT_EQ(heard, std::vector<int>{7}) << "reported once, for the first buffer after the change";
    // Frame 9 is well away from the NaN in frame 1, so it shows the plain average: (0.1 + 0.2 +
    // 0.3 + 0.4) / 4 = 0.25.
    EXPECT_NEAR(selected.at(9), 0.25f, 1e-6) << "the mix of 0.1, 0.2, 0.3 and 0.4";
}

TEST_F(ScriptedCapture, AnInputThatEndsIsReportedOnceOnTheExecutorAndStopsDelivering) {
    MicSource mic(deskId(), "desk", "Desk Interface", executor, server);
    std::vector<std::string> ended, log;
    mic.onEnded = [&](const std::string& text) {
        EXPECT_TRUE(executor.isCurrent());
        ended.push_back(text);
    };
    mic.log = [&](const std::string& line) { log.push_back(line); };
    Received got;
    mic.start([&](std::span<const float> chunk) { got.add(chunk); });
    // The server calls the end handler while holding its stream lock, and closing a stream takes
    // the same lock. The source therefore has to leave the report to the executor rather than act
    // inside the handler.
    server->end("desk", "the device was disconnected");
    EXPECT_TRUE(ended.empty()) << "not on the server's thread";
    executor.runUntilIdle();
    EXPECT_EQ(ended, std::vector<std::string>{"The audio input Desk Interface stopped: the device was disconnected"});
    EXPECT_EQ(log.back(), "The audio input Desk Interface stopped: the device was disconnected");
    EXPECT_EQ(server->openStreams("desk"), 0);
    // The ended stream is no longer in the server's table, so this buffer finds no one to go to.
    // As nothing was delivered before the end either, the list of chunks must be empty.
    server->deliver("desk", frames(4800, 4));
    EXPECT_TRUE(got.all().empty());
}

// The inner block destroys the source while the executor, which outlives it, still holds its work.
// Whatever was queued must notice that the source is gone before it touches a member or calls
// onEnded.
TEST_F(ScriptedCapture, AnEndNoticeLeftPendingWhenTheSourceGoesIsDropped) {
    std::vector<std::string> ended;
    {
        MicSource mic(deskId(), "desk", "Desk Interface", executor, server);
        mic.onEnded = [&](const std::string& text) { ended.push_back(text); };
        mic.start([](std::span<const float>) {});
        mic.scheduleCheck(true);
        server->end("desk", "the device was disconnected");  // posted, not yet run
    }
    // Going one second past the limit gives both the posted end notice and the scheduled sound
    // check their turn.
    executor.advance(Seconds(MicSource::kNoSoundSeconds + 1));
    EXPECT_TRUE(ended.empty());
}

// Two different faults give two different texts: no buffers at all points to the connection,
// buffers of zeros point to the cable or gain. Which one is told depends on whether anything was
// delivered before the check falls due.
TEST_F(ScriptedCapture, SilenceAndNoSoundAreToldApartAfterThreeSeconds) {
    MicSource quiet(deskId(), "desk", "Desk Interface", executor, server);
    std::vector<std::string> notices;
    quiet.onNoSound = [&](const std::string& text) { notices.push_back(text); };
    quiet.start([](std::span<const float>) {});
    executor.advance(Seconds(MicSource::kNoSoundSeconds));
    EXPECT_EQ(notices,
              std::vector<std::string>{
                  "No sound reaches Cantavo from Desk Interface. Check that it is connected and switched on."});
    // This source stays in scope to the end of the test and writes to the same list. Stopping it
    // leaves the second source as the one stream that gets the buffer below.
    quiet.stop();

    notices.clear();
    MicSource silent(deskId(), "desk", "Desk Interface", executor, server);
    silent.onNoSound = [&](const std::string& text) { notices.push_back(text); };
    silent.start([](std::span<const float>) {});
    // 9600 frames of four channels are 0.2 seconds of zeros, enough to show that the device sends
    // something.
    server->deliver("desk", std::vector<float>(4 * 9600, 0.0f));
    executor.advance(Seconds(MicSource::kNoSoundSeconds));
    EXPECT_EQ(notices, std::vector<std::string>{
                           "Desk Interface sends only silence. Check its cable, the input it uses and its gain."});
}

// An input that was silent at first (a sermon started before the preacher speaks) says so once
// its sound arrives, with the notice it gave, and not before; a source stopped meanwhile says nothing.
TEST_F(ScriptedCapture, SoundAfterASilenceNoticeIsToldOnce) {
    for (const bool throughEngine : {false, true}) {
        MicSource mic(deskId(), "desk", "Desk Interface", executor, server);
        std::vector<std::string> notices, arrivals, log;
        mic.onNoSound = [&](const std::string& text) { notices.push_back(text); };
        mic.onSoundArrived = [&](const std::string& text) {
            EXPECT_TRUE(executor.isCurrent());
            arrivals.push_back(text);
        };
        mic.log = [&](const std::string& line) { log.push_back(line); };
        if (throughEngine) {
            mic.startEngine();
            mic.scheduleCheck(true);
        } else {
            mic.start([](std::span<const float>) {});
        }
        server->deliver("desk", std::vector<float>(4 * 9600, 0.0f));
        executor.advance(Seconds(MicSource::kNoSoundSeconds));
        ASSERT_EQ(notices.size(), 1u) << throughEngine;
        executor.advance(Seconds(60));
        EXPECT_TRUE(arrivals.empty()) << "still silent";

        server->deliver("desk", frames(4800, 4));
        EXPECT_TRUE(arrivals.empty()) << "told on the executor, not the server's thread";
        // The source finds the sound when its next watch falls due, so the clock has to move by
        // one watch interval before the arrival can be told.
        executor.advance(Seconds(MicSource::kSoundWatchSeconds));
        // The arrival carries the very text of the earlier notice, so a receiver can tell which
        // notice no longer holds.
        EXPECT_EQ(arrivals, notices) << throughEngine;
        EXPECT_EQ(log.back(), "Audio input: sound arrived from Desk Interface");
        server->deliver("desk", frames(4800, 4));
        executor.advance(Seconds(60));
        EXPECT_EQ(arrivals.size(), 1u);
    }

    MicSource stopped(deskId(), "desk", "Desk Interface", executor, server);
    bool told = false;
    stopped.onSoundArrived = [&](const std::string&) { told = true; };
    stopped.start([](std::span<const float>) {});
    // The notice falls due first, so the source is already waiting for sound when it is stopped;
    // the stop must end that wait as well.
    executor.advance(Seconds(MicSource::kNoSoundSeconds));
    stopped.stop();
    server->deliver("desk", frames(4800, 4));
    executor.advance(Seconds(60));
    EXPECT_FALSE(told);
}

TEST_F(ScriptedCapture, AnInputThatIsGoneOrAServerThatWentAwayCannotBeOpened) {
    MicSource missing(999, "gone", "Old Mic", executor, server);
    // EXPECT_THROW checks just the type, so the inner handler checks the text and throws the error
    // on for the outer check to see.
    EXPECT_THROW(
        {
            try {
                missing.start([](std::span<const float>) {});
            } catch (const Error& e) {
                EXPECT_EQ(e.description(), "Old Mic is not connected.");
                throw;
            }
        },
        Error);
    // Built before the server goes away, because deskId asks the server and would throw
    // afterwards. What fails is then the opening itself, and the server's reason has to appear in
    // the message after the device's name.
    MicSource desk(deskId(), "desk", "Desk Interface", executor, server);
    server->goAway();
    try {
        desk.start([](std::span<const float>) {});
        ADD_FAILURE() << "opened on a server that went away";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "Could not open Desk Interface: the sound server stopped");
    }
}

// The tap finds its source by way of the default output: sink "out" leads to the monitor
// "out.monitor". Whether an ended capture is started again or reported depends on playerMoving,
// which the test switches through the captured variable.
TEST_F(ScriptedCapture, SystemAudioIsMixedAndStartedAgainWhileThePlayerMoves) {
    SystemTapSource tap(executor, server);
    bool moving = true;
    tap.playerMoving = [&] { return moving; };
    std::vector<std::string> log, ended;
    tap.log = [&](const std::string& line) { log.push_back(line); };
    tap.onEnded = [&](const std::string& text) { ended.push_back(text); };
    Received got;
    tap.start([&](std::span<const float> chunk) { got.add(chunk); });
    EXPECT_EQ(tap.monitor(), "out.monitor");
    server->deliver("out.monitor", frames(44100, 2));
    ASSERT_FALSE(got.all().empty());
    // Two channels are averaged, (0.1 + 0.2) / 2 = 0.15.
    EXPECT_NEAR(got.all().back()[800], 0.15f, 1e-3) << "the mix of 0.1 and 0.2";
    EXPECT_GT(tap.tap().framesCaptured, 15000u);
    EXPECT_GT(tap.tap().nonSilentFrames, tap.tap().framesCaptured * 9 / 10);

    server->end("out.monitor", "the sound server stopped");
    executor.runUntilIdle();
    EXPECT_EQ(log.back(), "System audio: the capture stopped (the sound server stopped); starting it again");
    // Ending removed the first stream from the server, so a count of one means that a new stream
    // was opened, and that the old one was not kept beside it.
    EXPECT_EQ(server->openStreams("out.monitor"), 1);
    EXPECT_TRUE(ended.empty());

    // With the player at rest the same end and the same reason must lead to onEnded instead of a
    // restart.
    moving = false;
    server->end("out.monitor", "the sound server stopped");
    executor.runUntilIdle();
    EXPECT_EQ(ended, std::vector<std::string>{"The system audio capture stopped: the sound server stopped"});
}

TEST_F(ScriptedCapture, ADeviceWatchThatWasDroppedNeverCallsBack) {
    int calls = 0;
    Connection watch = AudioInputDevices::watch(
        executor, [&] { ++calls; }, server);
    server->announceChange();
    executor.runUntilIdle();
    EXPECT_EQ(calls, 1);

    // The notice has left the server and waits in the executor when the watch is dropped.
    // Disconnecting from the server alone would come too late for it, so the posted work must
    // check once more when it runs.
    server->announceChange();  // posted to the executor, not yet run
    watch.disconnect();
    executor.runUntilIdle();
    EXPECT_EQ(calls, 1) << "a notice posted before the watch was dropped is not delivered after it";
    server->announceChange();
    executor.runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(ScriptedCapture, DevicesAreListedFromTheServerGiven) {
    auto devices = AudioInputDevices::all(server);
    ASSERT_EQ(devices.size(), 1u) << "the monitor is no input";
    EXPECT_EQ(devices[0].uid, "desk");
    EXPECT_EQ(AudioInputDevices::systemDefault(server), devices[0]);
    // Without a server the list is empty rather than an error.
    EXPECT_TRUE(AudioInputDevices::all(nullptr).empty());
}

#if defined(CANTAVO_CHECKS)  // threading checks are built into Debug and sanitizer builds only
using ScriptedCaptureDeathTest = ScriptedCapture;

// A suite name ending in DeathTest makes GoogleTest run it ahead of the others. The threadsafe
// style starts the child process afresh instead of carrying on from a fork, which matters as the
// fixture's server has a thread of its own. The join keeps the child alive until the check on the
// other thread has fired.
TEST_F(ScriptedCaptureDeathTest, AMainExecutorMemberCalledFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MicSource mic(deskId(), "desk", "Desk Interface", executor, server);
    EXPECT_DEATH(std::thread([&] { mic.stop(); }).join(),
                 "MicSource.cpp:[0-9]+: check failed \\(called off its thread\\): executor_");
}
#endif

}  // namespace
}  // namespace cantavo
