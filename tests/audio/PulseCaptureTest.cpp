// Capture against a real sound server: a tone played into a null sink, heard through its monitor
// (system audio) and through an input device made over it (a chosen microphone or interface).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AudioInputDevice.h"
#include "audio/AudioRecording.h"
#include "audio/MicSource.h"
#include "audio/PulseServer.h"
#include "audio/SystemTapSource.h"
#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::PulseServer;
using testing::sineFrames;
using testing::waitFor;

constexpr double kToneRms = 0.5 / std::numbers::sqrt2;

// Sums in double so that many small squares don't lose precision; an empty span gives 0 instead of
// dividing by zero.
double rms(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// The frequency of a steady tone from the periods between its first and last upward zero
// crossings (each placed between its two samples).
double frequency(std::span<const float> x, double rate) {
    int crossings = 0;
    double first = 0, last = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing on the straight line between the two samples: with -0.1 at index
            // 4 and 0.3 at index 5 it lies at 4 + 0.1 / 0.4 = 4.25. The divisor can't be 0, as the
            // earlier sample is below 0 and the later one isn't.
            double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (crossings++ == 0) first = at;
            last = at;
        }
    }
    // Crossings enclose one period fewer than their number: 11 of them over 363.6 samples at 16000
    // Hz give 10 * 16000 / 363.6, about 440 Hz. With fewer than two there is no period to measure,
    // and the result is 0.
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

// What a source delivered, from its delivery thread.
struct Chunks {
    // Mutable so that the const readers can lock too. The mutex isn't recursive, so a method that
    // holds it must not call another one that locks.
    mutable std::mutex lock;
    std::vector<std::vector<float>> list;
    std::size_t sounding = 0;  // chunks with a level above 0.05
    // Once false it stays false. It is read without the lock, so the tests look at it after the
    // source was stopped.
    bool allFinite = true;

    void add(std::span<const float> chunk) {
        std::lock_guard guard(lock);
        // A span owns no samples, so the chunk is copied to outlive the callback.
        list.emplace_back(chunk.begin(), chunk.end());
        for (float v : chunk) allFinite = allFinite && std::isfinite(v);
        // The threshold separates silence from the quietest tone used here, amplitude 0.2, which
        // measures about 0.14.
        if (rms(chunk) > 0.05) ++sounding;
    }
    std::size_t count() const {
        std::lock_guard guard(lock);
        return list.size();
    }
    std::size_t soundingCount() const {
        std::lock_guard guard(lock);
        return sounding;
    }
    // The samples of the last `n` chunks.
    std::vector<float> last(std::size_t n) const {
        std::lock_guard guard(lock);
        std::vector<float> out;
        for (std::size_t i = list.size() - std::min(n, list.size()); i < list.size(); ++i) {
            out.insert(out.end(), list[i].begin(), list[i].end());
        }
        return out;
    }
    // The last chunk of the `n` latest that holds the most sound. A chunk that spans the start of
    // the capture or a change of channel holds some of something else; a level or a pitch is
    // measured on a whole one.
    std::vector<float> fullest(std::size_t n) const {
        std::lock_guard guard(lock);
        std::vector<float> best;
        // The min keeps the unsigned subtraction from wrapping: with 2 chunks and n = 3 the walk
        // starts at 0.
        for (std::size_t i = list.size() - std::min(n, list.size()); i < list.size(); ++i) {
            // The first chunk looked at is taken whatever its level, so silence still gives back
            // samples. With nothing delivered the result is empty, and its rms is 0.
            if (best.empty() || rms(list[i]) > rms(best)) best = list[i];
        }
        return best;
    }
    std::vector<std::size_t> sizes() const {
        std::lock_guard guard(lock);
        std::vector<std::size_t> out;
        for (const auto& c : list) out.push_back(c.size());
        return out;
    }
};

std::optional<AudioInputDevice> deviceNamed(const std::shared_ptr<pulse::Context>& context, const std::string& uid) {
    for (const auto& d : AudioInputDevices::all(context)) {
        if (d.uid == uid) return d;
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture for each test, so every test has its own server, and one may
// kill it or unload modules without disturbing the rest. Members are destroyed in reverse order,
// which releases the fixture's context before the server goes; keep the server declared first.
class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // live server and a context.
        ASSERT_TRUE(server.running()) << server.failure();
        context = server.connect();
    }
    // Adds the input device "desk" over the sink's monitor.
    AudioInputDevice addDesk() {
        std::string error;
        deskModule = server.addInput("desk", "Desk Interface", "device.bus=usb", &error);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one. On failure the caller goes on with a default device.
        EXPECT_GE(deskModule, 0) << error;
        auto device = deviceNamed(context, "desk");
        EXPECT_TRUE(device.has_value());
        return device.value_or(AudioInputDevice{});
    }

    PulseServer server;
    std::shared_ptr<pulse::Context> context;
    // Time for the sources' checks is moved by hand with advance(). Waits for something that
    // arrives as work on the executor pass it to waitFor as well.
    ManualExecutor executor;
    // Set by addDesk() to the module's index, which a test needs to unload the device again.
    int deskModule = -1;
};

TEST_F(PulseCapture, SystemAudioArrivesAsWholeChunksAtSixteenKilohertzAndTheToneLevel) {
    ASSERT_TRUE(server.play(sineFrames(6, PulseServer::kSinkRate, {0.5, 0.5})));
    SystemTapSource source(executor, context);
    Chunks got;
    source.start([&](std::span<const float> chunk) { got.add(chunk); });
    // Four sounding chunks are awaited, though three are measured, because the first may have
    // begun in silence before the tone was heard.
    ASSERT_TRUE(waitFor([&] { return got.soundingCount() >= 4; })) << "chunks: " << got.count();
    source.stop();
    // Counted after stop() has returned: this is the number that must not grow any more.
    std::size_t atStop = got.count();

    for (std::size_t size : got.sizes()) EXPECT_EQ(size, kChunkSamples);
    auto tone = got.fullest(3);
    EXPECT_NEAR(rms(tone), kToneRms, 0.02);
    EXPECT_NEAR(frequency(tone, kAudioSampleRate), 440, 6);
    EXPECT_EQ(source.monitor(), PulseServer::monitor());
    auto tap = source.tap();
    // A lower bound, since frames may have been captured that didn't fill another chunk before the
    // stop.
    EXPECT_GE(tap.framesCaptured, atStop * kChunkSamples);
    // Asks for three chunks' worth although four sounded, which leaves room for silence in the one
    // that spans the start.
    EXPECT_GE(tap.nonSilentFrames, 3 * kChunkSamples);
    EXPECT_LE(tap.nonSilentFrames, tap.framesCaptured);
    EXPECT_TRUE(got.allFinite);

    // The condition is never true, so this is a plain pause. It lasts longer than the 0.1 s of one
    // chunk, so a late delivery would show in the count.
    waitFor([] { return false; }, 0.15);
    EXPECT_EQ(got.count(), atStop) << "a chunk came after stop()";
}

TEST_F(PulseCapture, ChosenInputDeliversTheChosenChannelOrTheMixAtTheDeviceRate) {
    AudioInputDevice desk = addDesk();
    // Left at 0.5, right at 0.2, in phase: the mix is a tone at 0.35.
    ASSERT_TRUE(server.play(sineFrames(8, PulseServer::kSinkRate, {0.5, 0.2})));
    MicSource mic(desk.id, desk.uid, desk.name, executor, context);

    // Guards everything the three callbacks below write, as they may run on another thread than
    // the test's.
    std::mutex lock;
    int inputChannels = 0, selectedChannels = 0;
    double inputRate = 0, selectedRate = 0;
    std::vector<int> heardTokens;
    mic.onInput = [&](const AudioBuffer& b) {
        std::lock_guard guard(lock);
        inputChannels = b.channelCount;
        inputRate = b.sampleRate;
    };
    mic.onSelected = [&](const AudioBuffer& b) {
        std::lock_guard guard(lock);
        selectedChannels = b.channelCount;
        selectedRate = b.sampleRate;
    };
    mic.onSwitchHeard = [&](int token, Date) {
        std::lock_guard guard(lock);
        heardTokens.push_back(token);
    };
    Chunks got;
    mic.start([&](std::span<const float> chunk) { got.add(chunk); });
    ASSERT_TRUE(waitFor([&] { return got.soundingCount() >= 2; })) << "chunks: " << got.count();
    EXPECT_EQ(mic.openedDevice(), "desk");
    EXPECT_EQ(mic.deviceRate(), PulseServer::kSinkRate);

    // The levels are far enough apart to tell the choices from one another: about 0.141 for the
    // right channel, 0.247 for the mix (0.5 + 0.2) / 2 = 0.35, and 0.354 for the left. The tokens
    // differ so that the last one heard identifies the change being waited for.
    struct Case {
        InputChoice choice;
        int token;
        double level;
    };
    // clang-format off
    const Case cases[] = {
        {InputChoice::input(1), 11, 0.2 / std::numbers::sqrt2},
        {InputChoice::mix(), 12, 0.35 / std::numbers::sqrt2},
        {InputChoice::input(0), 13, kToneRms},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.label());
        mic.choose(c.choice, c.token);
        // choose() alone doesn't prove that the audio has changed; the token comes back once the
        // new choice is heard.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard guard(lock);
            return !heardTokens.empty() && heardTokens.back() == c.token;
        }));
        // The chunk in flight may still hold the old channel; the next ones are the new one's.
        std::size_t from = got.count();
        // Four chunks are awaited but the last three measured, which leaves out the one that may
        // mix both channels. This matters because fullest() picks the loudest: going from the left
        // channel at 0.354 to the right at 0.141, a mixed chunk would win and spoil the level.
        ASSERT_TRUE(waitFor([&] { return got.count() >= from + 4; }));
        EXPECT_NEAR(rms(got.fullest(3)), c.level, 0.015);
        EXPECT_EQ(mic.chosen(), c.choice);
    }
    mic.stop();
    {
        std::lock_guard guard(lock);
        // The channel in use from the start reports nothing here, as no token was given for it.
        EXPECT_EQ(heardTokens, (std::vector<int>{11, 12, 13})) << "each change is reported once";
        // onInput sees the device's two channels and onSelected the one left after the choice,
        // both still at the device's rate. The conversion to 16 kHz shows in the chunks alone.
        EXPECT_EQ(inputChannels, 2);
        EXPECT_EQ(inputRate, PulseServer::kSinkRate);
        EXPECT_EQ(selectedChannels, 1);
        EXPECT_EQ(selectedRate, PulseServer::kSinkRate);
    }
    for (std::size_t size : got.sizes()) EXPECT_EQ(size, kChunkSamples);
}

TEST_F(PulseCapture, NoDeviceGivenOpensTheSystemDefaultInput) {
    addDesk();
    // The source below is given neither an id nor a uid, so the server's default has to lead it to
    // this device.
    ASSERT_EQ(server.run({"pactl", "set-default-source", "desk"}), 0);
    ASSERT_TRUE(server.play(sineFrames(6, PulseServer::kSinkRate, {0.5, 0.5})));
    MicSource mic(std::nullopt, std::nullopt, "the system default input", executor, context);
    Chunks got;
    mic.start([&](std::span<const float> chunk) { got.add(chunk); });
    ASSERT_TRUE(waitFor([&] { return got.soundingCount() >= 2; }));
    mic.stop();
    EXPECT_EQ(mic.openedDevice(), "desk");
    // Both channels carry amplitude 0.5 in phase, so the level is the same for either channel or
    // their mix.
    EXPECT_NEAR(rms(got.fullest(2)), kToneRms, 0.02);
}

TEST_F(PulseCapture, SamplesThatAreNotFiniteArriveAsZero) {
    AudioInputDevice desk = addDesk();
    auto frames = sineFrames(6, PulseServer::kSinkRate, {0.5, 0.5});
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    // The frames are interleaved stereo, so a step of 100 values is 50 frames. i / 100 numbers the
    // bad frames and the remainder cycles through the three kinds: frame 0 is NaN, frame 50 is
    // +infinity, frame 100 is -infinity, frame 150 is NaN again. Both channels of a frame are
    // spoiled.
    for (std::size_t i = 0; i < frames.size(); i += 2 * 50) {
        frames[i] = frames[i + 1] = bad[(i / 100) % 3];
    }
    ASSERT_TRUE(server.play(frames));
    MicSource mic(desk.id, desk.uid, desk.name, executor, context);
    std::mutex lock;
    bool rawFinite = true, selectedFinite = true;
    std::size_t rawZeros = 0, rawFrames = 0;
    mic.onInput = [&](const AudioBuffer& b) {
        std::lock_guard guard(lock);
        for (int c = 0; c < b.channelCount; ++c) {
            for (std::size_t i = 0; i < b.frames; ++i) {
                rawFinite = rawFinite && std::isfinite(b.channels[c][i]);
                // Zeros are counted on one channel only, so that they compare with the number of
                // frames rather than of samples.
                if (c == 0 && b.channels[c][i] == 0.0f) ++rawZeros;
            }
        }
        // The check at the end asks for half of the expected zeros: 48000 frames hold 960 bad
        // ones, and at least 480 must have arrived as 0.
        rawFrames += b.frames;
    };
    mic.onSelected = [&](const AudioBuffer& b) {
        std::lock_guard guard(lock);
        for (std::size_t i = 0; i < b.frames; ++i) selectedFinite = selectedFinite && std::isfinite(b.channels[0][i]);
    };
    Chunks got, tapped;
    SystemTapSource tap(executor, context);
    mic.start([&](std::span<const float> chunk) { got.add(chunk); });
    tap.start([&](std::span<const float> chunk) { tapped.add(chunk); });
    // Both sources have to be heard before either is stopped, since their levels are measured
    // further down.
    ASSERT_TRUE(waitFor([&] { return got.soundingCount() >= 3 && tapped.soundingCount() >= 3; }))
        << got.soundingCount() << " " << tapped.soundingCount();
    mic.stop();
    tap.stop();

    // The system audio too: the bad samples are gone before mixing and rate conversion, so the
    // tone around them is whole.
    EXPECT_TRUE(tapped.allFinite);
    EXPECT_NEAR(rms(tapped.fullest(3)), kToneRms, 0.03);
    std::lock_guard guard(lock);
    EXPECT_TRUE(rawFinite);
    EXPECT_TRUE(selectedFinite);
    EXPECT_TRUE(got.allFinite);
    // One frame in 50 was not finite: each became a 0 (besides the tone's own zero crossings).
    EXPECT_GE(static_cast<double>(rawZeros), 0.5 * static_cast<double>(rawFrames) / 50);
    // One frame in 50 set to 0 takes about 1% off the level, 0.354 * sqrt(0.98) = 0.350, so the
    // tolerance is a little wider than for an unspoiled tone.
    EXPECT_NEAR(rms(got.fullest(3)), kToneRms, 0.03);
}

TEST_F(PulseCapture, AnInputThatGoesAwayStopsTheSourceWhichSaysSo) {
    AudioInputDevice desk = addDesk();
    ASSERT_TRUE(server.play(sineFrames(6, PulseServer::kSinkRate, {0.5, 0.5})));
    MicSource mic(desk.id, desk.uid, desk.name, executor, context);
    std::vector<std::string> ended, logged;
    mic.onEnded = [&](const std::string& text) { ended.push_back(text); };
    mic.log = [&](const std::string& line) { logged.push_back(line); };
    Chunks got;
    mic.start([&](std::span<const float> chunk) { got.add(chunk); });
    ASSERT_TRUE(waitFor([&] { return got.count() >= 2; }));

    // Unloading the module removes the device while the server keeps running, which gives the
    // "disconnected" reason.
    ASSERT_TRUE(server.unloadModule(deskModule));
    ASSERT_TRUE(waitFor([&] { return !ended.empty(); }, 5, &executor)) << "the source did not notice";
    std::size_t atEnd = got.count();
    // Fatal, because the next line indexes the first entry.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], "The audio input Desk Interface stopped: the device was disconnected");
    // Searched for rather than compared by position, since other lines may be logged too.
    EXPECT_NE(std::find(logged.begin(), logged.end(), ended[0]), logged.end());

    mic.stop();  // after it stopped by itself: returns at once
    // Moves well past the 3 s arrival check, so a check left pending by the stopped source would
    // fire here and add a notice.
    executor.advance(Seconds(5));
    EXPECT_EQ(ended.size(), 1u) << "said once; no no-sound notice for a stopped source";
    EXPECT_EQ(got.count(), atEnd);
}

TEST_F(PulseCapture, TheSoundServerGoingAwayStopsBothSources) {
    AudioInputDevice desk = addDesk();
    MicSource mic(desk.id, desk.uid, desk.name, executor, context);
    SystemTapSource tap(executor, context);
    std::vector<std::string> ended;
    mic.onEnded = [&](const std::string& text) { ended.push_back("mic: " + text); };
    tap.onEnded = [&](const std::string& text) { ended.push_back("tap: " + text); };
    Chunks micChunks, tapChunks;
    mic.start([&](std::span<const float> c) { micChunks.add(c); });
    tap.start([&](std::span<const float> c) { tapChunks.add(c); });
    // No tone is played, so plain chunks are counted: a monitor delivers silence as audio too, and
    // waiting for sounding ones would time out.
    ASSERT_TRUE(waitFor([&] { return micChunks.count() >= 1 && tapChunks.count() >= 1; }));

    // Ends the server itself and not just one device, so both sources lose their stream and give a
    // different reason than for an unloaded module.
    server.kill();
    ASSERT_TRUE(waitFor([&] { return ended.size() >= 2; }, 5, &executor)) << ended.size();
    // The two sources may report in either order. Sorting by the prefix puts "mic: " before "tap:
    // " and makes the indexes below fixed.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended[0], "mic: The audio input Desk Interface stopped: the sound server stopped");
    EXPECT_EQ(ended[1], "tap: The system audio capture stopped: the sound server stopped");
    mic.stop();
    tap.stop();
}

TEST_F(PulseCapture, SystemAudioStartsAgainOnTheNewOutputWhileTheVideoMoves) {
    std::string error;
    // The second output is loaded before the first is removed, so the server has somewhere to move
    // its default.
    int second = server.loadModule("module-null-sink", {"sink_name=spare", "rate=48000", "channels=2"}, &error);
    ASSERT_GE(second, 0) << error;
    ASSERT_TRUE(server.keepBusy("spare"));
    // The default output's own module is the first the script loaded after the protocol.
    std::string modules;
    server.run({"pactl", "list", "short", "modules"}, &modules);
    int toneModule = -1;
    std::istringstream lines(modules);
    for (std::string line; std::getline(lines, line);) {
        // Each line of the short list begins with the module's index, and stoi stops at the first
        // character that isn't a digit: a line starting with 7, a tab and the module's name gives
        // 7.
        if (line.find("sink_name=tone") != std::string::npos) toneModule = std::stoi(line);
    }
    ASSERT_GE(toneModule, 0) << modules;

    SystemTapSource source(executor, context);
    std::vector<std::string> logged, ended;
    source.log = [&](const std::string& line) { logged.push_back(line); };
    source.onEnded = [&](const std::string& text) { ended.push_back(text); };
    // Stands in for a video that keeps playing, the condition under which this test expects a
    // restart instead of an end.
    source.playerMoving = [] { return true; };
    Chunks got;
    source.start([&](std::span<const float> c) { got.add(c); });
    ASSERT_TRUE(waitFor([&] { return got.count() >= 1; }));

    ASSERT_TRUE(server.unloadModule(toneModule));
    ASSERT_TRUE(waitFor([&] { return source.monitor() == "spare.monitor"; }, 5, &executor));
    // Counted after the monitor has changed, so that a further chunk shows the new capture
    // delivers and not merely that the old one did.
    std::size_t before = got.count();
    ASSERT_TRUE(waitFor([&] { return got.count() > before; })) << "no chunk from the new output";
    // A capture that starts again hasn't ended, so the loss is logged but onEnded stays silent.
    EXPECT_TRUE(ended.empty());
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "System audio: the capture stopped (the device was disconnected); starting it again");
    source.stop();
}

// The session's two recordings of a live input: the selected channel at the device's rate, and the
// 16 kHz chunks the captions hear; each reads back at its rate with the tone's level.
TEST_F(PulseCapture, ALiveInputIsRecordedAtTheDeviceRateOrAsTheCaptionsHearIt) {
    AudioInputDevice desk = addDesk();
    ASSERT_TRUE(server.play(sineFrames(8, PulseServer::kSinkRate, {0.5, 0.2})));
    testing::TempFolder folder;
    const Date start = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    // The studio recording takes buffers at the device's rate from onSelected and the speech
    // recording takes the 16 kHz chunks, so one capture feeds both and their lengths can be
    // compared.
    AudioRecording studio(start, "Studio", folder.path(), RecordingFormat::studio(PulseServer::kSinkRate), 1 << 30);
    AudioRecording speech(start, "Speech", folder.path(), RecordingFormat::speech(), 1 << 30);

    MicSource mic(desk.id, desk.uid, desk.name, executor, context);
    // Chosen before the start, so the recordings hold the right channel from the beginning. Its
    // amplitude of 0.2 differs from the left's 0.5, so a wrong channel would show in the peak.
    mic.choose(InputChoice::input(1));
    mic.onSelected = [&](const AudioBuffer& b) { studio.append(b); };
    Chunks got;
    mic.start([&](std::span<const float> chunk) {
        speech.append(chunk);
        got.add(chunk);
    });
    ASSERT_TRUE(waitFor([&] { return got.soundingCount() >= 5; }));
    // Stops the deliveries before the recordings are finished, so that no callback appends to a
    // finished one.
    mic.stop();
    auto studioSeconds = studio.finish();
    auto speechSeconds = speech.finish();
    ASSERT_TRUE(studioSeconds && speechSeconds);
    // The lengths may differ by audio that reached the studio recording but didn't fill another
    // 0.1 s chunk.
    EXPECT_NEAR(*studioSeconds, *speechSeconds, 0.15) << "both hold the whole capture";
    // Whole chunks last 0.1 s each, so 5 of them give 0.5 s, with nothing lost or added by the
    // file.
    EXPECT_NEAR(*speechSeconds, got.count() * 0.1, 1e-9);

    struct Expected {
        // A reference, so the list copies the case but not the recording it points to.
        const AudioRecording& recording;
        const char* rate;
    };
    for (const auto& e : {Expected{studio, "48000"}, Expected{speech, "16000"}}) {
        SCOPED_TRACE(e.rate);
        auto soxi = runProcess({"soxi", "-r", e.recording.url().string()});
        EXPECT_EQ(soxi.output, std::string(e.rate) + "\n");
        // The tone's level in the last half second, as sox measures it: its peak.
        auto stat = runProcess({"sox", e.recording.url().string(), "-n", "trim", "-0.5", "stat"});
        // sox prints the figures of stat on its error stream, which is why errorText is searched
        // and not output.
        auto at = stat.errorText.find("Maximum amplitude:");
        ASSERT_NE(at, std::string::npos) << stat.errorText;
        // The label is 18 characters long, and stod skips the blanks that follow it. The figure is
        // a peak, so it is compared with the amplitude 0.2 and not with an RMS.
        EXPECT_NEAR(std::stod(stat.errorText.substr(at + 18)), 0.2, 0.02);
    }
}

// The 3 s arrival check, on the fake clock: counted in delivered chunks by a session's start(),
// in raw device buffers by Check Sound's startEngine() + scheduleCheck(throughEngine: true).
TEST_F(PulseCapture, NoSoundNoticeAfterThreeSeconds) {
    // A suspended device sends no buffers at all, while an idle one sends buffers of zeros; the
    // two lead to different notices. Each is tried on both ways of starting, since they count
    // different things.
    struct Case {
        const char* name;
        bool tone;
        bool suspended;
        bool throughEngine;
        std::optional<std::string> notice;
    };
    const std::string silent = "Desk Interface sends only silence. Check its cable, the input it uses and its gain.";
    const std::string nothing =
        "No sound reaches Cantavo from Desk Interface. Check that it is connected and switched on.";
    // clang-format off
    const Case cases[] = {
        {"tone, session", true, false, false, std::nullopt},
        {"tone, check sound", true, false, true, std::nullopt},
        {"silence, session", false, false, false, silent},
        {"silence, check sound", false, false, true, silent},
        {"suspended, session", false, true, false, nothing},
        {"suspended, check sound", false, true, true, nothing},
    };
    // clang-format on
    AudioInputDevice desk = addDesk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the tone of the case before, which would otherwise still sound in the silent cases.
        server.stopPlaying();
        if (c.tone) {
            ASSERT_TRUE(server.play(sineFrames(6, PulseServer::kSinkRate, {0.5, 0.5})));
        }
        // Set in both directions for every case, because the device is shared and a suspension
        // would carry over.
        ASSERT_EQ(server.run({"pactl", "suspend-source", "desk", c.suspended ? "1" : "0"}), 0);

        MicSource mic(desk.id, desk.uid, desk.name, executor, context);
        std::vector<std::string> notices, logged;
        mic.onNoSound = [&](const std::string& text) { notices.push_back(text); };
        mic.log = [&](const std::string& line) { logged.push_back(line); };
        std::mutex lock;
        std::size_t buffers = 0, sounding = 0;
        mic.onInput = [&](const AudioBuffer& b) {
            std::lock_guard guard(lock);
            ++buffers;
            // Looks at two places in the buffer, as a sine may happen to be 0 at one of them.
            if (b.channels[0][b.frames / 2] != 0 || b.channels[0][b.frames / 3] != 0) ++sounding;
        };
        Chunks got;
        if (c.throughEngine) {
            mic.startEngine();
            // No chunk handler is given on this path, so got stays empty and arrival has to be
            // judged by the raw buffers.
            mic.scheduleCheck(true);
        } else {
            mic.start([&](std::span<const float> chunk) { got.add(chunk); });
        }
        // A suspended device would never satisfy this wait, so those cases go straight to the
        // clock.
        if (!c.suspended) {
            // Let real audio arrive before the fake clock moves.
            ASSERT_TRUE(waitFor([&] {
                std::lock_guard guard(lock);
                bool arrived = c.throughEngine ? buffers >= 3 : got.count() >= 3;
                // With a tone, silence from before it began isn't enough: a sounding buffer must
                // have come, or the check could rightly report silence.
                return arrived && (!c.tone || sounding >= 1);
            }));
        }
        // The notice must not come early: nothing at 2.9 s, then the next step completes the 3 s.
        executor.advance(Seconds(2.9));
        EXPECT_TRUE(notices.empty());
        executor.advance(Seconds(0.1));
        mic.stop();
        if (c.notice) {
            EXPECT_EQ(notices, std::vector<std::string>{*c.notice});
            EXPECT_NE(std::find(logged.begin(), logged.end(), "Audio input: " + *c.notice), logged.end());
        } else {
            // The message is evaluated only when the expectation fails, so front() isn't called on
            // an empty list.
            EXPECT_TRUE(notices.empty()) << notices.front();
        }
    }
}

TEST_F(PulseCapture, AnInputThatIsNotThereCannotStart) {
    // The server has no input at all: its default source is the output's monitor, which is the
    // computer's own sound and never opened as the system's input.
    ASSERT_EQ(AudioInputDevices::systemDefault(context), std::nullopt);
    struct Case {
        std::optional<std::uint32_t> device;
        std::optional<std::string> uid;
        std::string name;
        std::string error;
    };
    // A device that was asked for is named in the error, while a missing default gives a message
    // about the computer as a whole.
    const Case cases[] = {
        {4242, std::string("gone"), "Stage Box", "Stage Box is not connected."},
        {std::nullopt, std::nullopt, "the system default input", "This computer has no audio input."},
    };
    for (const auto& c : cases) {
        MicSource mic(c.device, c.uid, c.name, executor, context);
        bool delivered = false;
        try {
            mic.start([&](std::span<const float>) { delivered = true; });
            // Reached only when start() returns without throwing, which is itself the failure.
            FAIL() << c.name << " started without an input";
        } catch (const Error& e) {
            EXPECT_EQ(e.description(), c.error);
        }
        // A failed start must leave no device recorded as opened.
        EXPECT_EQ(mic.openedDevice(), std::nullopt);
        executor.advance(Seconds(5));  // no check runs for a source that never started
        EXPECT_FALSE(delivered);
    }
}

}  // namespace
}  // namespace cantavo
