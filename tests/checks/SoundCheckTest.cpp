/*
 * Feeds SoundCheck synthetic audio through its two entrances and checks what it reports. Device
 * buffers go in through addInput with a date and drive the clipping, the meters and the full-scale
 * time per input; caption audio goes in through addCaptionAudio and drives the levels, hum, howls
 * and minutes. An assessment joins both, so a test about a device input still has to feed at least
 * 40 caption frames before it can read a verdict. Dates decide how long a clip stays recent, while
 * minutes are counted in samples: a frame is 800 samples or 50 ms, and 1,200 frames make a minute.
 */
#include "checks/SoundCheck.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/Signals.h"

namespace cantavo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::addSine;
using testing::addSpeech;
using testing::amplitude;
using testing::levelFrames;
using testing::samplesOf;
using V = SoundAssessment::Verdict;

// Fixed, so that the edge of a time window can be tested to the millisecond without reading a
// clock or waiting.
const Date t0 = Date{} + std::chrono::hours(490'000);

// Feeds a raw device buffer of the given channels.
void addDevice(SoundCheck& check, const std::vector<std::vector<float>>& channels, Date now, double rate = 48'000) {
    // These pointers borrow from `channels`, which has to stay alive and unchanged until addInput
    // returns.
    std::vector<const float*> pointers;
    for (const auto& c : channels) pointers.push_back(c.data());
    // The first channel gives the frame count for the whole buffer, so there must be at least one
    // channel and none may be shorter than the first.
    check.addInput({pointers.data(), static_cast<int>(channels.size()), channels.front().size(), rate}, now);
}

// A channel of 0.1 s at 48 kHz: a ±level square whose level is exactly `db`.
std::vector<float> channelAt(double db, std::size_t frames = 4'800) {
    // Decibels to amplitude: -20 dB gives 0.1 and -12 dB about 0.25. A square's peak equals its
    // RMS, so the level is the same by either measure.
    const float r = static_cast<float>(std::pow(10.0, db / 20));
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = i % 2 == 0 ? r : -r;
    return out;
}

// Feeds caption audio in chunks of `size` samples, with the arrived audio beside it when given.
void feed(SoundCheck& check, std::span<const float> chunk, std::size_t size = 1'600,
          std::optional<std::span<const float>> arrived = std::nullopt) {
    // `size` must be above 0 or the loop never advances. The last chunk takes what is left: 2,500
    // samples go in as 1,600 and 900.
    for (std::size_t i = 0; i < chunk.size(); i += size) {
        const std::size_t n = std::min(size, chunk.size() - i);
        std::optional<std::span<const float>> heard;
        // The arrived audio is cut at the same offsets, so it must be at least as long as the
        // caption audio.
        if (arrived) heard = arrived->subspan(i, n);
        // The date stays at t0 however much audio goes in, since caption time is counted in
        // samples.
        check.addCaptionAudio(chunk.subspan(i, n), heard, t0);
    }
}

// Frame levels alternating between a loud and a quiet level: speech -20 dB over noise -50 dB.
std::vector<double> alternating(std::size_t frames, double loud = -20, double quiet = -50) {
    // Starts loud, so an odd count holds one more loud frame than quiet ones: 39 frames are 20
    // loud and 19 quiet.
    std::vector<double> out;
    for (std::size_t i = 0; i < frames; ++i) out.push_back(i % 2 == 0 ? loud : quiet);
    return out;
}

// ---- Raw device buffers

TEST(SoundCheckTest, ClippingOnTheSecondInput) {
    SoundCheck check;
    auto first = channelAt(-20);
    auto second = channelAt(-12);
    // Ten samples at full scale with alternating sign, inside a channel that is otherwise well
    // below it.
    for (int i = 100; i < 110; ++i) second[static_cast<std::size_t>(i)] = i % 2 == 0 ? 1.0f : -1.0f;
    addDevice(check, {first, second}, t0);

    // A clip is recent for less than two seconds: 1,999 ms after it still counts, exactly 2 s no
    // longer does.
    EXPECT_TRUE(check.clippedRecently(t0));
    EXPECT_TRUE(check.clippedRecently(t0 + milliseconds(1999)));
    EXPECT_FALSE(check.clippedRecently(t0 + seconds(2)));
    EXPECT_THAT(check.inputMeters(t0 + seconds(1)),
                ::testing::ElementsAre(SoundCheck::InputMeter{0.1f, false}, SoundCheck::InputMeter{1.0f, true}));
    EXPECT_FALSE(check.inputMeters(t0 + seconds(2))[1].clipped);
    // InputChoice counts inputs from 0, while clippingInput and the texts count from 1: input(1)
    // here is "Input 2" below. An input that doesn't exist, such as input(5), reads as 0.
    EXPECT_DOUBLE_EQ(check.fullScaleSeconds(InputChoice::input(1)), 10.0 / 48'000);
    EXPECT_DOUBLE_EQ(check.fullScaleSeconds(InputChoice::mix()), 10.0 / 48'000);
    EXPECT_EQ(check.fullScaleSeconds(InputChoice::input(0)), 0);
    EXPECT_EQ(check.fullScaleSeconds(InputChoice::input(5)), 0);

    // These levels alone would be judged good, so the poor verdict that follows comes from the
    // clip.
    feed(check, levelFrames(alternating(60)));
    auto clipping = check.assessment(t0 + seconds(1));
    ASSERT_TRUE(clipping);
    EXPECT_EQ(clipping->verdict, V::poor);
    // The captions listen to input 1 by default, yet the live assessment names input 2: it looks
    // at every input, unlike a minute's assessment, which follows the listened one.
    EXPECT_EQ(clipping->clippingInput, 2);
    EXPECT_EQ(clipping->reason, "Input 2 is clipping: lower its gain.");
    // Nothing new was fed; moving the date past the two seconds is enough to drop the clip and
    // bring the verdict back to good.
    auto later = check.assessment(t0 + seconds(2));
    EXPECT_EQ(later->clippingInput, std::nullopt);
    EXPECT_EQ(later->verdict, V::good);

    // A second clip adds its time; the total stays per input.
    addDevice(check, {first, second}, t0 + seconds(3));
    EXPECT_DOUBLE_EQ(check.fullScaleSeconds(InputChoice::input(1)), 20.0 / 48'000);
}

TEST(SoundCheckTest, WhatCountsAsFullScale) {
    // The limit lies between 0.9989 and 0.999 and ignores the sign. Values beyond 1 count as
    // clipped, but NaN and infinity don't.
    const std::vector<std::pair<float, bool>> cases = {
        {0.999f, true},    {-0.999f, true}, {1.5f, true},      {0.9989f, false},
        {-0.9989f, false}, {NAN, false},    {INFINITY, false}, {-INFINITY, false},
    };
    for (const auto& [value, clips] : cases) {
        // Of 483 samples, index 481 is among the last three, which are left over when a scan works
        // in blocks of 4, 8, 16 or 32.
        for (std::size_t at : {7u, 481u}) {  // anywhere in a buffer of any length
            SoundCheck check;
            std::vector<float> channel(483, 0.0f);
            channel[at] = value;
            addDevice(check, {channel}, t0, 0);  // no rate given: 48 kHz
            EXPECT_EQ(check.fullScaleSeconds(InputChoice::input(0)), clips ? 1.0 / 48'000 : 0.0)
                << value << " at " << at;
            EXPECT_EQ(check.clippedRecently(t0), clips) << value << " at " << at;
            // A peak isn't capped at full scale: 1.5 stays 1.5. A value that isn't finite leaves
            // the peak at 0.
            EXPECT_EQ(check.inputMaxPeaks()[0], std::isfinite(value) ? std::fabs(value) : 0.0f)
                << value << " at " << at;
        }
    }
}

TEST(SoundCheckTest, BuffersWithoutDataAreIgnoredAndMetersFollowTheChannels) {
    SoundCheck check;
    // Three ways to have no data: no channels at all, a null channel pointer, and zero frames.
    check.addInput({}, t0);
    std::vector<float> samples(10, 0.5f);
    const float* missing[2] = {samples.data(), nullptr};
    // One null channel discards the whole buffer, even though channel 0 has good samples.
    check.addInput({missing, 2, 10, 48'000}, t0);
    const float* one[1] = {samples.data()};
    check.addInput({one, 1, 0, 48'000}, t0);
    EXPECT_TRUE(check.inputMeters(t0).empty());

    auto half = std::vector<float>(480, 0.5f);
    auto quiet = std::vector<float>(480, 0.0f);
    addDevice(check, {half, quiet}, t0);
    addDevice(check, {quiet, quiet}, t0);
    auto meters = check.inputMeters(t0);
    ASSERT_EQ(meters.size(), 2u);
    // 0.5 × 0.85 = 0.425 after one quiet buffer. The maximum peaks don't fall, so the first input
    // still shows 0.5 there.
    EXPECT_FLOAT_EQ(meters[0].peak, 0.425f);  // the peak falls by 15 % per buffer
    EXPECT_THAT(check.inputMaxPeaks(), ::testing::ElementsAre(0.5f, 0.0f));

    // A device with another channel count starts the meters again.
    addDevice(check, {quiet, quiet, half}, t0);
    // The first input's old maximum of 0.5 is gone, not carried over to the new layout.
    EXPECT_THAT(check.inputMaxPeaks(), ::testing::ElementsAre(0.0f, 0.0f, 0.5f));
    EXPECT_EQ(check.inputMeters(t0).size(), 3u);
}

TEST(SoundCheckTest, ASilentListenedInputWhileAnotherHasSound) {
    SoundCheck check;
    addDevice(check, {channelAt(-80), channelAt(-20)}, t0);
    // Forty frames, the fewest that give an assessment. At -80 dB they would be "no signal", but
    // the silent input is the more useful finding and comes first.
    feed(check, levelFrames(std::vector<double>(40, -80)));

    auto a = check.assessment(t0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->verdict, V::poor);
    EXPECT_TRUE(a->silentFirstInput);
    EXPECT_EQ(a->soundInput, 2);
    EXPECT_EQ(a->listenedInput, 1);
    EXPECT_EQ(a->reason,
              "Input 1 is silent but Input 2 has sound. The captions hear input 1: move the microphone there, or "
              "choose Input 2 under Audio Input.");

    // With the mix there is no single listened input to call silent, so the same audio falls back
    // to "no signal".
    check.setListened(InputChoice::mix());
    a = check.assessment(t0);
    EXPECT_FALSE(a->silentFirstInput);
    EXPECT_EQ(a->soundInput, std::nullopt);
    EXPECT_EQ(a->verdict, V::noSignal);

    check.setListened(InputChoice::input(1));
    EXPECT_FALSE(check.assessment(t0)->silentFirstInput);
    EXPECT_EQ(check.assessment(t0)->listenedInput, 2);

    // When input 2 falls silent its level drops 3 dB per buffer: it has sound until it reaches -50 dB.
    check.setListened(InputChoice::input(0));
    // From -20 dB, nine buffers lead to -47 dB, still sound; the tenth reaches -50 dB, which no
    // longer is. The date doesn't move, so the fall depends on buffers and not on time.
    for (int buffer = 1; buffer <= 10; ++buffer) {
        addDevice(check, {channelAt(-80), channelAt(-100)}, t0);
        EXPECT_EQ(check.assessment(t0)->silentFirstInput, buffer < 10) << "buffer " << buffer;
    }
}

// ---- Caption audio

TEST(SoundCheckTest, AssessedFromTheFortiethFrame) {
    SoundCheck check;
    feed(check, levelFrames(alternating(39)));
    EXPECT_FALSE(check.assessment(t0));
    // recentSpeechDb answers only when it has as many frames as asked for: 39 are too few for 40,
    // and below 40 are too few for 41.
    EXPECT_FALSE(check.recentSpeechDb(40));
    feed(check, levelFrames(alternating(1)));
    ASSERT_TRUE(check.assessment(t0));
    EXPECT_NEAR(check.assessment(t0)->speechDb, -20, 1e-4);
    EXPECT_NEAR(check.assessment(t0)->noiseDb, -50, 1e-4);
    EXPECT_NEAR(*check.recentSpeechDb(40), -20, 1e-4);
    EXPECT_FALSE(check.recentSpeechDb(41));

    // The assessment covers the last 200 frames (10 s) only.
    feed(check, levelFrames(std::vector<double>(200, -30)));
    // The 200 new frames push out the 40 older ones entirely. Had any -50 dB frames remained in
    // view, the noise could have come out lower.
    EXPECT_NEAR(check.assessment(t0)->noiseDb, -30, 1e-4);
}

TEST(SoundCheckTest, HowlsInTheAssessment) {
    // The detector hears a 1 kHz howl for 3 s in the audio as it arrived; the captions get the
    // audio after the gain, quiet or ordinary.
    std::vector<float> arrived;
    // Three seconds of tone, then silence up to ten seconds, so that the howl's end and the time
    // after it can both be observed.
    addSine(arrived, 1000, amplitude(-20), 0, samplesOf(3));
    arrived.resize(samplesOf(10), 0.0f);
    const std::size_t frames = arrived.size() / 800;

    SoundCheck quiet;
    auto silentish = levelFrames(std::vector<double>(frames, -65));
    // Two seconds are exactly 40 frames. The caption copy is nearly silent, so the howl can only
    // be found in the arrived audio.
    feed(quiet, std::span<const float>(silentish).first(samplesOf(2)), 1'600,
         std::span<const float>(arrived).first(samplesOf(2)));
    auto a = quiet.assessment(t0);
    EXPECT_EQ(a->feedbackHz, 1000);
    EXPECT_EQ(a->verdict, V::noSignal);  // no signal comes before feedback

    SoundCheck ordinary;
    // These levels are good on their own, so a poor verdict here is due to the howl.
    auto speech = levelFrames(alternating(frames));
    std::vector<FeedbackEvent> heard;
    ordinary.setOnFeedback([&](const FeedbackEvent& e) { heard.push_back(e); });
    // Feeds the seconds from `from` to `to` and returns the assessment after them. The calls have
    // to follow on from one another, because the check goes on from the audio it has already had.
    auto at = [&](double from, double to) {
        feed(ordinary, std::span<const float>(speech).subspan(samplesOf(from), samplesOf(to - from)), 1'600,
             std::span<const float>(arrived).subspan(samplesOf(from), samplesOf(to - from)));
        return *ordinary.assessment(t0);
    };
    const SoundAssessment during = at(0, 2);
    EXPECT_EQ(during.verdict, V::poor);
    EXPECT_EQ(during.reason,
              "Feedback (howling) near 1.0 kHz: lower that microphone or speaker at the sound desk, or cut that "
              "frequency.");
    // An ongoing howl shows in the assessment at once, but the callback waits until the howl has
    // ended and its duration is known.
    EXPECT_TRUE(heard.empty());
    // The howl ends, is reported, and stays in the assessment for 5 s of audio after its end.
    at(2, 3.5);
    ASSERT_EQ(heard.size(), 1u);
    const double end = heard[0].startSeconds + heard[0].durationSeconds;
    // Rounding to tenths keeps the cuts on whole 1,600-sample chunks. If the howl ended at 3.05 s,
    // this would feed up to 7.9 s, inside the five seconds, and the next line up to 8.1 s, just
    // past them.
    EXPECT_EQ(at(3.5, std::floor((end + 4.9) * 10) / 10).feedbackHz, 1000);
    EXPECT_EQ(at(std::floor((end + 4.9) * 10) / 10, std::ceil((end + 5.0) * 10) / 10).feedbackHz, std::nullopt);

    auto summary = ordinary.summary();
    EXPECT_FALSE(summary);  // no whole minute yet
}

TEST(SoundCheckTest, MainsHumAndItsHarmonics) {
    struct Case {
        std::vector<double> hz;
        int hum;
    };
    // {100, 150} and {120} lack the mains frequency itself: the harmonics alone must still lead to
    // 50 or 60.
    const std::vector<Case> cases = {
        {{50}, 50}, {{50, 100, 150}, 50}, {{100, 150}, 50}, {{60}, 60}, {{60, 120, 180}, 60}, {{120}, 60},
    };
    for (const auto& c : cases) {
        // Ten seconds: speech at about -20 dB in every other second, the hum at -55 dB throughout.
        std::vector<float> signal(samplesOf(10), 0.0f);
        // A sine's RMS is 3 dB below its peak, hence the + 3. Dividing by the root of the count
        // keeps the sum at -55 dB: three sines are about -59.8 dB each.
        for (double hz : c.hz)
            addSine(signal, hz, amplitude(-55 + 3) / std::sqrt(static_cast<float>(c.hz.size())), 0, signal.size(),
                    hz / 7);
        // Speech fills the even seconds, which leaves the odd ones with nothing but hum.
        for (int s = 0; s < 10; s += 2)
            addSpeech(signal, 0.1f, samplesOf(s), samplesOf(1), 99u + static_cast<unsigned>(s));
        SoundCheck check;
        feed(check, signal);
        auto a = check.assessment(t0);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->humHz, c.hum) << c.hz.front();
        EXPECT_EQ(a->verdict, V::fair) << c.hz.front();
        EXPECT_EQ(a->reason, std::to_string(c.hum) + " Hz hum in the background: check the cable and grounding.")
            << c.hz.front();
    }

    // Speech alone over a quiet floor has no hum.
    std::vector<float> plain(samplesOf(10), 0.0f);
    // Noise in place of the sines: a steady background with no mains tone must not be taken for
    // hum.
    testing::Noise floorNoise;
    for (auto& x : plain) x = 0.002f * floorNoise.next();
    for (int s = 0; s < 10; s += 2) addSpeech(plain, 0.1f, samplesOf(s), samplesOf(1), 7u);
    SoundCheck check;
    feed(check, plain);
    EXPECT_EQ(check.assessment(t0)->humHz, std::nullopt);
    EXPECT_EQ(check.assessment(t0)->verdict, V::good);
}

// ---- Minutes and the summary

TEST(SoundCheckTest, MinutesAreCountedInSamplesAndSummarised) {
    SoundCheck check;
    check.setInputFormat("float32-2ch-48000");
    std::vector<SoundCheck::Minute> minutes;
    check.setOnMinute([&](const SoundCheck::Minute& m) { minutes.push_back(m); });

    // 1,199 frames are 59.95 s, one frame short of a minute.
    feed(check, levelFrames(alternating(1'199)));
    EXPECT_TRUE(minutes.empty());
    EXPECT_FALSE(check.summary());
    feed(check, levelFrames(alternating(1)));  // frame 1,200: minute 0 is complete
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_EQ(minutes[0].index, 0);
    EXPECT_EQ(minutes[0].assessment.verdict, V::good);
    EXPECT_EQ(check.summary()->minutes, 1);

    feed(check, levelFrames(std::vector<double>(1'200, -140)));  // minute 1: nothing
    feed(check, levelFrames(alternating(1'200, -45, -70)));      // minute 2: quiet
    feed(check, levelFrames(alternating(600)));                  // half a minute: left out
    ASSERT_EQ(minutes.size(), 3u);
    EXPECT_EQ(minutes[1].assessment.verdict, V::noSignal);
    EXPECT_EQ(minutes[2].assessment.verdict, V::fair);
    EXPECT_EQ(minutes[2].index, 2);

    auto s = check.summary();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->minutes, 3);
    // speechDown and noiseDown are decibels below full scale, as positive numbers. Of two values
    // the upper one is taken: 20 and 45 give 45, 50 and 70 give 70, and the SNRs 30 and 25 give
    // 30. Averages would be 32.5, 60 and 27.5.
    EXPECT_NEAR(*s->speechDown, 45, 1e-4);  // over the measured minutes 0 and 2
    EXPECT_NEAR(*s->noiseDown, 70, 1e-4);
    EXPECT_NEAR(*s->snrDb, 30, 1e-4);
    EXPECT_NEAR(*s->snrLowDb, 25, 1e-4);
    // The silent minute has its own count: it is neither poor nor part of the levels above.
    EXPECT_EQ(s->poorMinutes, 0);
    EXPECT_EQ(s->fairMinutes, 1);
    EXPECT_EQ(s->noSignalMinutes, 1);
    EXPECT_EQ(s->feedbackCount, 0);
    EXPECT_EQ(s->humHz, std::nullopt);
    // The minus signs come back in the text. Hum and feedback go unmentioned when there were none.
    EXPECT_EQ(SoundCheck::summaryLine(*s),
              "Sound summary: 3 min measured, speech -45 dB, noise -70 dB, SNR 30 dB (worst 25 dB), poor 0, fair 1, "
              "no signal 1, input float32-2ch-48000");
}

TEST(SoundCheckTest, FullScaleTimeOfAMinute) {
    struct Case {
        InputChoice listened;
        // At 48 samples per millisecond, 2,352 are 49 ms and 2,400 are 50 ms. Any full-scale time
        // on the listened input makes a clip minute; from 50 ms the minute is also an overload and
        // names the input. The mix takes the larger time and not the sum: 10 ms and 50 ms give 50.
        int firstClipped, secondClipped;  // samples at full scale, at 48 kHz
        double ms;
        std::optional<int> clipping;
        int clipMinutes, overloadMinutes;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {InputChoice::input(0), 2'352, 0, 49, std::nullopt, 1, 0},
        {InputChoice::input(0), 2'400, 0, 50, 1, 1, 1},
        {InputChoice::input(0), 0, 2'400, 0, std::nullopt, 0, 0},  // another input clipped
        {InputChoice::input(1), 0, 2'400, 50, 2, 1, 1},
        {InputChoice::mix(), 480, 2'400, 50, 2, 1, 1},             // the input that clipped most
        {InputChoice::mix(), 0, 0, 0, std::nullopt, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SoundCheck check;
        check.setListened(c.listened);
        std::vector<SoundCheck::Minute> minutes;
        check.setOnMinute([&](const SoundCheck::Minute& m) { minutes.push_back(m); });
        auto first = channelAt(-20, 4'800), second = channelAt(-20, 4'800);
        std::fill_n(first.begin(), c.firstClipped, 1.0f);
        std::fill_n(second.begin(), c.secondClipped, -1.0f);
        // The buffer has to arrive before the caption audio that completes the minute, or its
        // full-scale time would miss that minute.
        addDevice(check, {first, second}, t0);
        feed(check, levelFrames(alternating(1'200)), 16'000);
        ASSERT_EQ(minutes.size(), 1u);
        EXPECT_NEAR(minutes[0].fullScaleMs, c.ms, 1e-9) << c.firstClipped << "/" << c.secondClipped;
        EXPECT_EQ(minutes[0].assessment.clippingInput, c.clipping) << c.firstClipped << "/" << c.secondClipped;
        EXPECT_EQ(check.summary()->clipMinutes, c.clipMinutes);
        EXPECT_EQ(check.summary()->overloadMinutes, c.overloadMinutes);
    }
}

TEST(SoundCheckTest, FullScaleTimeBelongsToItsMinuteAndItsInput) {
    SoundCheck check;
    check.setListened(InputChoice::input(1));
    std::vector<SoundCheck::Minute> minutes;
    check.setOnMinute([&](const SoundCheck::Minute& m) { minutes.push_back(m); });
    auto clipped = channelAt(-20, 4'800);
    std::fill_n(clipped.begin(), 2'400, 1.0f);  // 50 ms at 48 kHz
    const auto plain = channelAt(-20, 4'800);
    const auto speech = levelFrames(alternating(1'200));

    addDevice(check, {plain, clipped}, t0);
    feed(check, speech);                                        // minute 0: 50 ms on input 2
    // The new channel count restarts the meters, but must neither lose the listened input's
    // full-scale time nor credit it to another input.
    addDevice(check, {plain, plain, plain}, t0 + seconds(60));  // a third channel appears
    feed(check, speech);                                        // minute 1: no clipping
    // Two buffers of 50 ms each add up within one minute.
    addDevice(check, {plain, clipped, plain}, t0 + seconds(120));
    addDevice(check, {plain, clipped, plain}, t0 + seconds(121));
    feed(check, speech);  // minute 2: 100 ms on input 2

    ASSERT_EQ(minutes.size(), 3u);
    EXPECT_NEAR(minutes[0].fullScaleMs, 50, 1e-9);
    EXPECT_EQ(minutes[0].assessment.clippingInput, 2);
    EXPECT_EQ(minutes[1].fullScaleMs, 0);
    EXPECT_EQ(minutes[1].assessment.clippingInput, std::nullopt);
    EXPECT_NEAR(minutes[2].fullScaleMs, 100, 1e-9);
    // The session's total stays with input 2 through the change of channel count.
    EXPECT_NEAR(check.fullScaleSeconds(InputChoice::input(1)), 0.15, 1e-12);
    EXPECT_EQ(check.fullScaleSeconds(InputChoice::input(2)), 0);
    // Minutes 0 and 2 reach the 50 ms of an overload, so both counts are 2.
    EXPECT_EQ(check.summary()->clipMinutes, 2);
    EXPECT_EQ(check.summary()->overloadMinutes, 2);
}

// A 130 s session: speech, a howl that ends just before the end of minute 0, a quiet stretch of
// hum, and silence.
std::vector<float> session() {
    // Two whole minutes and ten seconds over, which never become a minute.
    std::vector<float> signal(samplesOf(130), 0.0f);
    addSpeech(signal, 0.05f, 0, samplesOf(70), 3);
    // 54 + 5.95 = 59.95 s: the tone stops one frame before the minute does, so the howl can only
    // be reported in minute 1.
    addSine(signal, 2500, amplitude(-14), samplesOf(54), samplesOf(5.95));
    // The hum runs from 60 s to 110 s and is alone from 70 s to 80 s and from 100 s to 110 s,
    // between and after the speech.
    for (double hz : {50.0, 100.0}) addSine(signal, hz, amplitude(-58), samplesOf(60), samplesOf(50));
    addSpeech(signal, 0.05f, samplesOf(80), samplesOf(20), 4);
    return signal;
}

// Everything a run reports, compared exactly, with no tolerance. A NaN in any number would make
// two identical runs differ.
struct Outcome {
    std::vector<SoundCheck::Minute> minutes;
    std::vector<FeedbackEvent> howls;
    std::optional<SoundCheck::SessionSummary> summary;
    std::optional<SoundAssessment> last;
    bool operator==(const Outcome&) const = default;
};

// The callbacks run inside addCaptionAudio, so `out` has its minutes and howls by the time feed
// returns.
Outcome measureSession(const std::vector<float>& signal, std::size_t chunk) {
    SoundCheck check;
    Outcome out;
    check.setOnMinute([&](const SoundCheck::Minute& m) { out.minutes.push_back(m); });
    check.setOnFeedback([&](const FeedbackEvent& e) { out.howls.push_back(e); });
    feed(check, signal, chunk);
    out.summary = check.summary();
    out.last = check.assessment(t0);
    return out;
}

TEST(SoundCheckTest, TheChunkLengthChangesNothing) {
    const auto signal = session();
    const Outcome reference = measureSession(signal, 1'600);
    ASSERT_EQ(reference.minutes.size(), 2u);
    ASSERT_EQ(reference.howls.size(), 1u);
    // The howl ended in minute 1's audio (reported three windows after its tone stopped).
    EXPECT_EQ(reference.minutes[0].feedbackSeconds, 0);
    // A howl's whole duration goes to the minute in which it is reported, although nearly all of
    // this one sounded in minute 0.
    EXPECT_NEAR(reference.minutes[1].feedbackSeconds, 5.95, 0.15);
    EXPECT_EQ(reference.minutes[1].assessment.humHz, 50);
    EXPECT_EQ(reference.summary->feedbackCount, 1);
    EXPECT_EQ(reference.summary->humMinutes, 1);
    // 160 samples are a fifth of a frame, 7,000 end in the middle of one, and 2^20 are about 65.5
    // s, so a single call has to cross the end of a minute.
    for (std::size_t chunk : {160u, 16'000u, 7'000u, 1u << 20}) {
        EXPECT_TRUE(measureSession(signal, chunk) == reference) << "chunks of " << chunk;
    }
}

TEST(SoundCheckTest, BrokenSamplesAreSilence) {
    auto clean = levelFrames(alternating(1'200));
    std::vector<float> broken = clean;
    // 401 leaves 2 when divided by 3, so the positions 3, 404, 805 take NaN, minus infinity and
    // plus infinity in turn.
    for (std::size_t i = 3; i < broken.size(); i += 401) {
        broken[i] = i % 3 == 0 ? NAN : (i % 3 == 1 ? INFINITY : -INFINITY);
        // The clean copy gets zeros at the same places, so equal outcomes mean that a broken
        // sample counts as exactly 0.
        clean[i] = 0;
    }
    const Outcome a = measureSession(clean, 1'600), b = measureSession(broken, 1'600);
    ASSERT_EQ(a.minutes.size(), 1u);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(std::isfinite(b.minutes[0].assessment.speechDb));
}

TEST(SoundCheckTest, CallbacksComeAfterTheLockIsReleasedHowlsFirst) {
    auto signal = session();
    // 61 s are enough for both the end of minute 0 and the report of the howl.
    signal.resize(samplesOf(61));
    SoundCheck check;
    std::vector<std::string> calls;
    check.setOnFeedback([&](const FeedbackEvent&) {
        calls.push_back("howl");
        EXPECT_TRUE(check.assessment(t0));  // the lock is free
    });
    check.setOnMinute([&](const SoundCheck::Minute& m) {
        calls.push_back("minute " + std::to_string(m.index));
        // The minute is already in the summary when its callback runs.
        EXPECT_EQ(check.summary()->minutes, 1);
    });
    check.addCaptionAudio(signal, std::nullopt, t0);  // one chunk ends both
    // The howl is reported after minute 0 has ended in the audio, yet its callback comes first:
    // the order goes by kind, not by time.
    EXPECT_THAT(calls, ::testing::ElementsAre("howl", "minute 0"));
}

TEST(SoundCheckTest, ResetClearsMeasurementsAndKeepsTheSetup) {
    SoundCheck check;
    check.setListened(InputChoice::input(1));
    check.setInputFormat("int24-8ch-44100");
    check.setDeviceName("Desk");
    int minutes = 0;
    check.setOnMinute([&](const SoundCheck::Minute& m) {
        EXPECT_EQ(m.index, 0);
        ++minutes;
    });
    addDevice(check, {channelAt(-20), std::vector<float>(4'800, 1.0f)}, t0);
    // One minute and 100 frames of the next, so reset also meets a minute that is only partly
    // filled.
    feed(check, levelFrames(alternating(1'300)));
    ASSERT_EQ(minutes, 1);

    check.reset();
    EXPECT_FALSE(check.assessment(t0));
    EXPECT_FALSE(check.summary());
    // The date is still that of the clip, so it is the reset, not the passing of time, that clears
    // it.
    EXPECT_FALSE(check.clippedRecently(t0));
    EXPECT_EQ(check.fullScaleSeconds(InputChoice::mix()), 0);
    EXPECT_TRUE(check.inputMeters(t0).empty());
    EXPECT_TRUE(check.inputMaxPeaks().empty());
    EXPECT_EQ(check.listened(), InputChoice::input(1));
    EXPECT_EQ(check.inputFormat(), "int24-8ch-44100");
    EXPECT_EQ(check.deviceName(), "Desk");

    feed(check, levelFrames(alternating(1'200)));  // minutes count again from 0
    // The callback survived the reset and ran a second time, again with index 0. The summary has
    // forgotten the first minute and counts just one.
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(check.summary()->minutes, 1);
}

}  // namespace
}  // namespace cantavo
