/*
 * Checks the arithmetic behind the sound check's verdicts, from single levels up to the finished
 * assessment. Frame levels are reduced to a low and a high percentile for noise and speech, and
 * these are weighed together with the hum, clipping, silence and feedback findings to give one
 * verdict and one reason. The helpers for hum, for frequency texts and for the level floor are
 * tested on their own. Most cases sit on or next to a limit, so a changed comparison or rounding
 * shows up as a failure.
 */
#include "checks/SoundCheckMath.h"

#include <gtest/gtest.h>

#include "checks/Signals.h"

namespace cantavo {
namespace {

using V = SoundAssessment::Verdict;

TEST(SoundCheckMathTest, Percentile) {
    // No levels at all count as silence, at the same floor as a measured zero.
    EXPECT_EQ(SoundCheckMath::percentile({}, 0.9f), -140);
    // With a single level each percentile must land on index 0.
    for (float p : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
        EXPECT_EQ(SoundCheckMath::percentile(std::vector<float>{-30}, p), -30);
    std::vector<float> levels;
    // The values run downwards, so an implementation that forgets to sort would return the
    // mirrored entry, 20 where 179 is expected.
    for (int i = 199; i >= 0; --i) levels.push_back(static_cast<float>(i));       // unsorted
    EXPECT_EQ(SoundCheckMath::percentile(levels, 0.9f), 179);                     // index round(0.9 × 199) = 179
    EXPECT_EQ(SoundCheckMath::percentile(levels, 0.1f), 20);                      // index round(19.9) = 20
    EXPECT_EQ(SoundCheckMath::percentile(std::vector<float>{1, 2}, 0.5f), 2);     // index round(0.5) = 1
    EXPECT_EQ(SoundCheckMath::percentile(std::vector<float>{3, 1, 2}, 2.0f), 3);  // clamped
    // A level that is not a number is silence, and the others keep their places.
    EXPECT_EQ(SoundCheckMath::percentile(std::vector<float>{-20, NAN, -30, -25, NAN}, 0.0f), -140);
    EXPECT_EQ(SoundCheckMath::percentile(std::vector<float>{-20, NAN, -30, -25, NAN}, 1.0f), -20);
    // With both NaNs taken as -140 the sorted list is -140, -140, -30, -25, -20, and the middle
    // index 2 holds -30. Dropping the NaNs would give -25 instead. Sorting them as they are would
    // be undefined, because NaN breaks the ordering that std::sort requires.
    EXPECT_EQ(SoundCheckMath::percentile(std::vector<float>{-20, NAN, -30, -25, NAN}, 0.5f), -30);
}

// Frame levels whose 10th percentile is `noise` and 90th is `speech`.
std::vector<float> levels(float speech, float noise) {
    // Of 200 values the first 100 are noise and the last 100 speech once sorted, if speech is the
    // louder. Index 20 then falls well inside the noise and index 179 well inside the speech.
    std::vector<float> out(100, noise);
    out.insert(out.end(), 100, speech);
    return out;
}

// The rows also fix which finding wins when several hold. The silent-input rows have levels below
// those of the no-signal row, yet the silence of the listened input decides. The feedback row also
// carries clipping and hum, and the clipping row carries hum. Quiet speech and background noise
// both come before hum, which is named only when the levels are otherwise good. An SNR of 9.6 is
// poor although its text says 10, while exactly 10 is fair: the limit applies to the unrounded
// value.
TEST(SoundCheckMathTest, EveryVerdictAndItsReasonWordForWord) {
    struct Case {
        const char* what;
        float speech, noise;
        std::optional<int> hum, clipping;
        bool silent;
        int listened;
        std::optional<int> sound, feedback;
        V verdict;
        std::optional<std::string> reason;
    };
    const std::optional<int> none;
    // clang-format off
    const std::vector<Case> cases = {
        {"silent listened input, sound on input 2", -80, -90, none, none, true, 1, 2, none, V::poor,
         "Input 1 is silent but Input 2 has sound. The captions hear input 1: move the microphone there, or choose "
         "Input 2 under Audio Input."},
        {"silent listened input, sound unknown", -80, -90, none, none, true, 3, none, none, V::poor,
         "Input 3 is silent but another input has sound. The captions hear input 3: move the microphone there, or "
         "choose the input with sound under Audio Input."},
        {"no signal, even with a howl", -65, -70, none, none, false, 1, none, 2480, V::noSignal,
         "No signal: check the cable, the input and its gain."},
        {"feedback", -20, -50, 50, 2, false, 1, none, 2480, V::poor,
         "Feedback (howling) near 2.5 kHz: lower that microphone or speaker at the sound desk, or cut that frequency."},
        {"clipping", -20, -50, 50, 2, false, 1, none, none, V::poor, "Input 2 is clipping: lower its gain."},
        {"SNR 9.6", -30, -39.6f, 50, none, false, 1, none, none, V::poor,
         "Noisy, or music: the loud parts are only 10 dB above the background. For speech, move the microphone "
         "closer or use the sound desk's feed."},
        {"SNR exactly 10, speech -30", -30, -40, none, none, false, 1, none, none, V::fair,
         "Some background noise: speech is 10 dB above it."},
        {"quiet", -45, -65, 60, none, false, 1, none, none, V::fair, "Quiet: speech at -45 dB. Raise the input gain."},
        {"quiet, rounded half away from zero", -40.5f, -65, none, none, false, 1, none, none, V::fair,
         "Quiet: speech at -41 dB. Raise the input gain."},
        {"some background noise", -25, -42, 60, none, false, 1, none, none, V::fair,
         "Some background noise: speech is 17 dB above it."},
        {"hum", -25, -45, 60, none, false, 1, none, none, V::fair,
         "60 Hz hum in the background: check the cable and grounding."},
        {"good", -25, -45, none, none, false, 2, none, none, V::good, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The expected speech and noise levels are turned into a full list of frames, so the
        // percentiles are tested along with the verdict.
        const auto a = SoundCheckMath::assess(levels(c.speech, c.noise), c.hum, c.clipping, c.silent, c.listened,
                                              c.sound, c.feedback);
        EXPECT_EQ(a.verdict, c.verdict) << c.what;
        EXPECT_EQ(a.reason, c.reason) << c.what;
        // Exact equality holds because a percentile is one of the given levels, never a value
        // interpolated between two.
        EXPECT_EQ(a.speechDb, c.speech) << c.what;
        EXPECT_EQ(a.noiseDb, c.noise) << c.what;
        // The findings are handed on even when another one decided the verdict: the feedback row
        // still reports its hum and its clipping input.
        EXPECT_EQ(a.humHz, c.hum) << c.what;
        EXPECT_EQ(a.clippingInput, c.clipping) << c.what;
        EXPECT_EQ(a.silentFirstInput, c.silent) << c.what;
        EXPECT_EQ(a.listenedInput, c.listened) << c.what;
        EXPECT_EQ(a.feedbackHz, c.feedback) << c.what;
        EXPECT_EQ(a.soundInput, c.silent ? c.sound : std::nullopt) << c.what;
    }
    // The input with sound is carried only when the silent input decided.
    EXPECT_EQ(SoundCheckMath::assess(levels(-25, -45), none, none, false, 1, 2, none).soundInput, std::nullopt);
}

TEST(SoundCheckMathTest, VerdictRawValues) {
    // Each verdict must survive the way to its text and back.
    for (auto v : {V::good, V::fair, V::poor, V::noSignal}) EXPECT_EQ(fromRaw<V>(rawValue(v)), v);
    EXPECT_EQ(rawValue(V::noSignal), "noSignal");
    // An unknown text gives no verdict instead of a default one.
    EXPECT_EQ(fromRaw<V>("bad"), std::nullopt);
}

TEST(SoundCheckMathTest, HarmonicShareOfHum) {
    using testing::sine;
    // An empty signal, a single sample and pure silence all give 0; with no energy to divide by, a
    // plain ratio would be NaN.
    EXPECT_EQ(SoundCheckMath::harmonicShare({}, 50, 16000), 0);
    EXPECT_EQ(SoundCheckMath::harmonicShare(std::vector<float>{0.5f}, 50, 16000), 0);
    EXPECT_EQ(SoundCheckMath::harmonicShare(std::vector<float>(8000, 0.0f), 50, 16000), 0);
    // The share covers the base frequency with its second and third harmonics, so a tone at any of
    // these three counts as hum of 50 Hz.
    for (double hz : {50.0, 100.0, 150.0})
        EXPECT_NEAR(SoundCheckMath::harmonicShare(sine(hz, 0.01f, 0.5), 50, 16000), 1.0, 0.01) << hz;
    // In half a second 50 and 60 Hz differ by five whole cycles, enough to tell them apart; the
    // two mains frequencies must not be mistaken for each other.
    EXPECT_LT(SoundCheckMath::harmonicShare(sine(60, 0.01f, 0.5), 50, 16000), 0.05);
    EXPECT_NEAR(SoundCheckMath::harmonicShare(sine(60, 0.01f, 0.5), 60, 16000), 1.0, 0.01);
    EXPECT_LT(SoundCheckMath::harmonicShare(sine(1000, 0.01f, 0.5), 60, 16000), 0.01);
    // Speech-like noise has some energy at low frequencies, so its share is not near 0, but it
    // must stay clearly below that of real hum.
    EXPECT_LT(SoundCheckMath::harmonicShare(testing::speech(0.01f, 0.5), 50, 16000), 0.3);
}

TEST(SoundCheckMathTest, HumMajority) {
    using Votes = std::vector<std::optional<int>>;
    const std::optional<int> x;
    // Three of four votes are present, and 60 leads by two to one.
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{60, 60, 50, x}), 60);
    // The two votes agree, but two out of five is less than half. The share of empty votes is
    // checked apart from the majority among the others.
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{50, 50, x, x, x}), std::nullopt);  // too few present
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{50, 60, 50, 60}), 60);             // a tie is 60
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{50, 50, 60, x}), 50);
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{50, 50, 50, x, x, x}), 50);  // half present is enough
    // One empty vote more than in the line above: three of seven is below half.
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{50, 50, 50, x, x, x, x}), std::nullopt);
    EXPECT_EQ(SoundCheckMath::humMajority(Votes{}), std::nullopt);
}

TEST(SoundCheckMathTest, FrequencyText) {
    // Frequencies below the kilohertz range are rounded to tens, with 55 going up to 60. The unit
    // follows the rounded value: 994 gives 990 Hz, while 995 would round to 1000 and is therefore
    // written as 1.0 kHz.
    const std::vector<std::pair<double, std::string>> cases = {
        {60, "60 Hz"}, {994, "990 Hz"},   {995, "1.0 kHz"},  {2480, "2.5 kHz"},
        {55, "60 Hz"}, {1000, "1.0 kHz"}, {7499, "7.5 kHz"}, {254, "250 Hz"},
    };
    for (const auto& [hz, text] : cases) EXPECT_EQ(SoundCheckMath::frequencyText(hz), text) << hz;
}

TEST(SoundCheckMathTest, LevelsAreFlooredAtMinus140) {
    EXPECT_FLOAT_EQ(SoundCheckMath::levelDb(1.0), 0.0f);
    // The level is 20 times the base-10 logarithm of the amplitude, so a tenth is -20 dB.
    EXPECT_FLOAT_EQ(SoundCheckMath::levelDb(0.1), -20.0f);
    EXPECT_FLOAT_EQ(SoundCheckMath::levelDb(0.0), -140.0f);
    // Unfloored this would be -180 dB; below -140 the levels are no longer told apart.
    EXPECT_FLOAT_EQ(SoundCheckMath::levelDb(1e-9), -140.0f);
    // NaN fails ordinary comparisons, so a floor taken with a simple maximum could let it through,
    // depending on the order of the arguments.
    EXPECT_FLOAT_EQ(SoundCheckMath::levelDb(std::nan("")), -140.0f);
}

}  // namespace
}  // namespace cantavo
