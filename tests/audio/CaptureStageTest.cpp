// The capture stage every source shares: non-finite samples, channel pick and mix, rate conversion
// and chunking, for the device formats capture meets, however the device cuts its buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "audio/CaptureStage.h"
#include "core/Error.h"

namespace cantavo {
namespace {

// A NaN compares unequal even to itself, so one that leaked into a chunk or a hook's copy would
// also fail the vector comparisons below, where a zero is expected in its place.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Interleaved frames: channel c carries a sine of 220 * (c + 1) Hz at amplitude 0.1 + 0.1 * c
// (capped at 0.8), so a wrong pick or a wrong mix shows.
std::vector<float> deviceFrames(double seconds, int rate, int channels) {
    // The cast drops any part of a frame: 1.05 s at 48000 Hz is 50400 frames, and with 2 channels
    // the vector then holds 100800 samples.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double amplitude = std::min(0.8, 0.1 + 0.1 * c);
            // The phase is worked out from the frame index instead of being added up, so no
            // rounding error gathers. The highest tone, channel 7 at 1760 Hz, lies well under the
            // 8 kHz that 16 kHz audio can carry, so conversion keeps them all.
            double phase = 2 * std::numbers::pi * 220.0 * (c + 1) * static_cast<double>(i) / rate;
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(amplitude * std::sin(phase));
        }
    }
    return out;
}

// Puts NaN, infinity and minus infinity into every channel, here and there.
void spoil(std::vector<float>& frames) {
    const float bad[] = {kNaN, kInf, -kInf};
    // The step must share no factor with the channel count, or some channels would be skipped. 997
    // is prime, so with 2 to 8 channels the hits go round all of them: with 2 channels, indexes 3,
    // 1000 and 1997 fall on channels 1, 0 and 1.
    for (std::size_t i = 3, n = 0; i < frames.size(); i += 997, ++n) frames[i] = bad[n % 3];
}

// The mono signal the stage should hear: the chosen channel (or the mix, summed in channel order
// and scaled), with what is not finite as 0.
std::vector<float> heard(const std::vector<float>& frames, int channels, const InputChoice& choice) {
    const auto ch = static_cast<std::size_t>(channels);
    std::vector<float> mono(frames.size() / ch);
    auto clean = [](float x) { return std::isfinite(x) ? x : 0.0f; };
    for (std::size_t i = 0; i < mono.size(); ++i) {
        if (choice.isMix()) {
            // The result is later compared for exact equality, so the arithmetic matters as well
            // as the value: float sums depend on their order, and multiplying by 1/3 can round
            // differently from dividing by 3. Keep this in step with the stage's own mix.
            float sum = 0;
            for (std::size_t c = 0; c < ch; ++c) sum += clean(frames[i * ch + c]);
            mono[i] = sum * (1.0f / static_cast<float>(ch));
        } else {
            // channel() is empty for a mix, so it may be read only in this branch. The index is
            // used unchecked and must be below the channel count.
            mono[i] = clean(frames[i * ch + static_cast<std::size_t>(*choice.channel())]);
        }
    }
    return mono;
}

// The chunks a stage gives for `frames`, handed on in buffers of the sizes in `cuts` (in turn).
std::vector<std::vector<float>> chunksOf(CaptureStage& stage, const std::vector<float>& frames, int channels,
                                         const InputChoice& choice, const std::vector<std::size_t>& cuts) {
    std::vector<std::vector<float>> chunks;
    // Each chunk is copied, because the span is only a view of samples held elsewhere. The hook
    // refers to the local vector and stays set after the return, so set another hook before
    // pushing into the same stage again.
    stage.onChunk = [&](std::span<const float> chunk) { chunks.emplace_back(chunk.begin(), chunk.end()); };
    const auto ch = static_cast<std::size_t>(channels);
    const std::size_t total = frames.size() / ch;
    std::size_t at = 0;
    for (std::size_t n = 0; at < total; ++n) {
        // Cuts count frames, not samples, and start over when the list ends: {7, 441, 1023} gives
        // 7, 441, 1023, 7 and so on. The last buffer is shortened to what is left. The list must
        // not be empty, and a list of zeros alone would never finish. No flush follows, so a part
        // chunk is not returned.
        std::size_t take = std::min(cuts[n % cuts.size()], total - at);
        stage.push(frames.data() + at * ch, take, choice);
        at += take;
    }
    return chunks;
}

// Sums in double so that many small squares are not lost, and gives 0 for no samples instead of
// dividing by zero.
double rms(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

struct Format {
    int rate;
    int channels;
    bool mix;  // else the last channel is picked
};

// GoogleTest needs a distinct name of letters, digits and underscores for each parameter. Rate,
// channel count and mix together differ for every format, as in 48000Hz_2ch_mix.
std::string formatName(const ::testing::TestParamInfo<Format>& info) {
    return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) + "ch_" +
           (info.param.mix ? "mix" : "pick");
}

// Each rate gives 8 picks and 7 mixes, so 45 formats in all. One channel gets no mix, since that
// would be the same sound as its pick.
std::vector<Format> formats() {
    std::vector<Format> out;
    for (int rate : {44100, 48000, 96000}) {
        for (int channels = 1; channels <= 8; ++channels) {
            out.push_back({rate, channels, false});
            if (channels > 1) out.push_back({rate, channels, true});
        }
    }
    return out;
}

class CaptureStageFormats : public ::testing::TestWithParam<Format> {};

TEST_P(CaptureStageFormats, GivesTheChunksOfTheChosenSoundHoweverTheDeviceCutsItsBuffers) {
    const Format f = GetParam();
    // Inputs count from 0, so 8 channels pick input 7. Picking the last one catches a stage that
    // always takes the first.
    const InputChoice choice = f.mix ? InputChoice::mix() : InputChoice::input(f.channels - 1);
    auto frames = deviceFrames(1.05, f.rate, f.channels);
    spoil(frames);

    // What the stage must give: the clean chosen sound, converted in one piece.
    CaptureStage reference(f.rate, 1);
    auto mono = heard(frames, f.channels, choice);
    auto expected = chunksOf(reference, mono, 1, InputChoice::input(0), {mono.size()});
    // At 16 kHz, 1.05 s is 16800 samples: ten chunks of 1600, and up to 800 that wait because
    // nothing flushes them.
    ASSERT_EQ(expected.size(), 10u) << "1.05 s gives ten whole chunks and a remainder";

    // These go from single frames, through uneven sizes that do not line up with a chunk, to
    // everything at once. frames.size() counts samples of all channels, so it is at least the
    // frame count and gets cut down to it.
    const std::vector<std::vector<std::size_t>> cutsList{{1}, {7, 441, 1023}, {4096, 13, 2}, {frames.size()}};
    for (const auto& cuts : cutsList) {
        // A new stage for each list, because waiting samples and the converter's state carry over
        // from one push to the next.
        CaptureStage stage(f.rate, f.channels);
        auto got = chunksOf(stage, frames, f.channels, choice, cuts);
        ASSERT_EQ(got.size(), expected.size()) << "cut in pieces of " << cuts.front();
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), kChunkSamples);
            for (float x : got[i]) ASSERT_TRUE(std::isfinite(x));
            // Equality is exact on purpose: a converter that restarted or rounded differently at a
            // buffer border would change some samples by a little, which a tolerance could hide.
            EXPECT_EQ(got[i], expected[i]) << "chunk " << i << ", cut in pieces of " << cuts.front();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceFormats, CaptureStageFormats, ::testing::ValuesIn(formats()), formatName);

TEST(CaptureStage, TheSameToneAtEveryDeviceRateGivesTheSameSixteenKilohertzChunks) {
    // A 440 Hz tone at 0.5 on channel 2 of 4; the others carry other tones the pick must leave out.
    std::vector<std::vector<float>> middle;
    for (int rate : {44100, 48000, 96000}) {
        const std::size_t frames = static_cast<std::size_t>(rate);
        std::vector<float> device(frames * 4);
        for (std::size_t i = 0; i < frames; ++i) {
            double t = static_cast<double>(i) / rate;
            device[i * 4 + 0] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1000 * t));
            device[i * 4 + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
            // A constant 0.9 has no tone but a large level, so even a small leak of this channel
            // would move the level measured below.
            device[i * 4 + 2] = 0.9f;
            device[i * 4 + 3] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 3000 * t));
        }
        CaptureStage stage(rate, 4);
        // Buffers of 10 ms: 441, 480 and 960 frames for the three rates.
        auto chunks = chunksOf(stage, device, 4, InputChoice::input(1), {static_cast<std::size_t>(rate / 100)});
        ASSERT_GE(chunks.size(), 9u) << rate;  // a second, less the converter's delay
        // Chunk 5 lies mid-second, away from the converter's start. It lasts 0.1 s, which holds 44
        // whole cycles of 440 Hz, so the level of a sine at 0.5 comes out near 0.354 wherever the
        // chunk starts in the cycle.
        EXPECT_NEAR(rms(chunks[5]), 0.5 / std::numbers::sqrt2, 0.005) << rate;
        middle.push_back(chunks[5]);
    }
    // The converter delays each rate alike, so the chunks agree sample for sample.
    for (std::size_t r = 1; r < middle.size(); ++r) {
        double worst = 0;
        for (std::size_t i = 0; i < kChunkSamples; ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(middle[r][i]) - middle[0][i]));
        }
        EXPECT_LT(worst, 0.01) << "rate " << r;
    }
}

TEST(CaptureStage, HooksSeeTheCleanBufferAndTheChosenChannelAtTheDeviceRate) {
    CaptureStage stage(48000, 2);
    std::vector<float> input, selected;
    double inputRate = 0, selectedRate = 0;
    int inputChannels = 0;
    stage.onInput = [&](const AudioBuffer& b) {
        inputRate = b.sampleRate;
        inputChannels = b.channelCount;
        input.assign(b.channels[1], b.channels[1] + b.frames);
    };
    stage.onSelected = [&](const AudioBuffer& b) {
        selectedRate = b.sampleRate;
        selected.assign(b.channels[0], b.channels[0] + b.frames);
    };
    // Read as pairs, channel 0 is 0.1, 0.2, -infinity and channel 1 is NaN, 0.4, 0.6. With 0 for
    // what is not finite, the mix is 0.1 / 2 = 0.05, 0.6 / 2 = 0.3 and 0.6 / 2 = 0.3: a bad sample
    // still counts in the divisor.
    const std::vector<float> frames{0.1f, kNaN, 0.2f, 0.4f, -kInf, 0.6f};
    auto pushed = stage.push(frames.data(), 3, InputChoice::mix());
    EXPECT_TRUE(pushed.sound);
    EXPECT_EQ(inputRate, 48000);
    EXPECT_EQ(selectedRate, 48000);
    EXPECT_EQ(inputChannels, 2);
    EXPECT_EQ(input, (std::vector<float>{0.0f, 0.4f, 0.6f}));
    EXPECT_EQ(selected, (std::vector<float>{0.05f, 0.3f, 0.3f}));

    const std::vector<float> silence(6, 0.0f);
    EXPECT_FALSE(stage.push(silence.data(), 3, InputChoice::input(0)).sound);
    const std::vector<float> onlyBad{kNaN, kInf};
    EXPECT_FALSE(stage.push(onlyBad.data(), 1, InputChoice::input(0)).sound) << "not finite counts as silence";
}

TEST(CaptureStage, AChannelPastTheDevicesIsTheFirst) {
    CaptureStage stage(16000, 2);
    std::vector<float> selected;
    stage.onSelected = [&](const AudioBuffer& b) { selected.assign(b.channels[0], b.channels[0] + b.frames); };
    const std::vector<float> frames{0.1f, 0.2f, 0.3f, 0.4f};
    // Input 5 does not exist on a two-channel device, so channel 0 is heard: 0.1 and 0.3, the
    // first sample of each pair.
    stage.push(frames.data(), 2, InputChoice::input(5));
    EXPECT_EQ(selected, (std::vector<float>{0.1f, 0.3f}));
}

TEST(CaptureStage, FlushHandsOnTheRestAndResetDropsIt) {
    CaptureStage stage(16000, 1);
    std::vector<std::size_t> sizes;
    stage.onChunk = [&](std::span<const float> chunk) { sizes.push_back(chunk.size()); };
    std::vector<float> samples(2000, 0.25f);
    // The stage already runs at 16 kHz here, so 2000 samples in are 2000 out: one full chunk of
    // 1600 at once, and 400 that wait for the flush.
    auto pushed = stage.push(samples.data(), samples.size(), InputChoice::input(0));
    EXPECT_EQ(pushed.samples, 2000u);
    EXPECT_EQ(pushed.soundingSamples, 2000u);
    stage.flush();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1600, 400}));
    stage.flush();
    EXPECT_EQ(sizes.size(), 2u) << "nothing waits after a flush";

    stage.push(samples.data(), 1000, InputChoice::input(0));
    stage.reset();
    stage.push(samples.data(), 1600, InputChoice::input(0));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1600, 400, 1600}));
}

// The constructor itself throws, so no stage with such a rate ever exists to be pushed into.
TEST(CaptureStage, ARateThatCannotBeConvertedIsRefused) { EXPECT_THROW(CaptureStage(0, 1), Error); }

}  // namespace
}  // namespace cantavo
