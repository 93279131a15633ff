/*
 * Checks the level applied to captured chunks: a manual gain in dB, and on top of it an automatic
 * gain that follows how loud the speech is. Each chunk goes through apply, which cleans, scales
 * and clips the samples and, with the automatic level on and not held, also updates its measure.
 * The state and the log line are read between chunks, and taking a log line changes what the next
 * call gives. The synthetic phrases are at 16 kHz, and the times and sample counts below rest on
 * that rate.
 */
#include "audio/InputGain.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "worship/listening/CaptionsAutoLevel.h"

namespace cantavo {
namespace {

// Halves go away from zero, so 0.5 gives +1 and -2.5 gives 3 with a minus sign. The sign follows
// the rounded number: -0.4 shows as a plain 0 dB. The label does not limit the level, so -30 is
// shown as it is.
TEST(InputGain, LabelRoundsHalvesAwayFromZeroWithTheMinusSign) {
    struct Case {
        float db;
        const char* label;
    };
    // clang-format off
    const Case cases[] = {
        {6.4f, "+6 dB"},         {-2.5f, "\u22123 dB"},   {0, "0 dB"},        {0.4f, "0 dB"},
        {-0.4f, "0 dB"},         {0.5f, "+1 dB"},         {-0.5f, "\u22121 dB"}, {2.5f, "+3 dB"},
        {24, "+24 dB"},          {-24, "\u221224 dB"},    {-30, "\u221230 dB"}, {-6.02f, "\u22126 dB"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(InputGain::label(c.db), c.label) << c.db;
    EXPECT_EQ(InputGain::label(-3).find('-'), std::string::npos);  // never a hyphen
}

TEST(InputGain, ManualLevelIsClampedAndGivesItsFactor) {
    struct Case {
        float set;
        float db;
    };
    // Levels outside -24 to 24 stop at the nearer end, but infinity is not treated as a very large
    // level: like NaN, it becomes 0 dB. The constructor and setDb must agree on both rules.
    for (const Case& c :
         {Case{0, 0}, Case{6, 6}, Case{30, 24}, Case{-30, -24}, Case{NAN, 0}, Case{INFINITY, 0}, Case{-INFINITY, 0}}) {
        InputGain gain(c.set, false, captionsAutoLevel());
        EXPECT_EQ(gain.db(), c.db) << c.set;
        // The factor is for amplitude, hence the division by 20: 6 dB gives 10 to the power 0.3,
        // about 1.995.
        EXPECT_FLOAT_EQ(gain.linear(), std::pow(10.0f, c.db / 20.0f)) << c.set;
        gain.setDb(c.set);
        EXPECT_EQ(gain.db(), c.db) << c.set;
    }
    InputGain gain(0, false, captionsAutoLevel());
    EXPECT_FALSE(gain.linear() > 1);
    gain.setDb(0.5f);
    EXPECT_TRUE(gain.linear() > 1);  // above 1 exactly when the level is above 0 dB
    gain.setDb(-0.5f);
    EXPECT_TRUE(gain.linear() < 1);
}

TEST(InputGain, ManualLevelScalesAndClips) {
    const std::vector<float> chunk{0.1f, -0.4f, 0.6f, -0.9f, 0};
    InputGain unity(0, false, captionsAutoLevel());
    // At 0 dB the samples must come back bit for bit, so the comparison is exact.
    EXPECT_EQ(unity.apply(chunk, false), chunk);
    InputGain plus6(6, false, captionsAutoLevel());
    auto out = plus6.apply(chunk, false);
    const float k = std::pow(10.0f, 0.3f);
    EXPECT_FLOAT_EQ(out[0], 0.1f * k);
    EXPECT_FLOAT_EQ(out[1], -0.4f * k);
    // 0.6 times 1.995 is about 1.197 and -0.9 gives about -1.796; both are cut to full scale.
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], -1.0f);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(plus6.applyLevel(chunk), out);
    InputGain minus6(-6, false, captionsAutoLevel());
    // Holding stops only the automatic measuring. A manual gain still applies, so 0.6 comes out
    // near 0.301.
    EXPECT_FLOAT_EQ(minus6.apply(chunk, true)[2], 0.6f / k);
}

TEST(InputGain, SamplesThatAreNotNumbersBecomeSilence) {
    const std::vector<float> bad{NAN, INFINITY, -INFINITY, 0.25f};
    for (bool autoOn : {false, true}) {
        for (float db : {0.0f, 6.0f}) {
            InputGain gain(db, autoOn, captionsAutoLevel());
            auto out = gain.apply(bad, false);
            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(out[0], 0.0f);
            EXPECT_EQ(out[1], 0.0f);
            EXPECT_EQ(out[2], 0.0f);
            // Only the sign is checked, because the factor differs between the four combinations
            // of level and automatic mode.
            EXPECT_GT(out[3], 0.0f);
            // The automatic level's measure is not poisoned either.
            std::vector<float> quiet(1600, 0.001f);
            // A NaN that got into a running measure would stay there, so two more seconds of clean
            // chunks follow before the output and the state are checked.
            for (int i = 0; i < 20; ++i) gain.apply(quiet, false);
            for (float x : gain.apply(quiet, false)) ASSERT_TRUE(std::isfinite(x));
            auto state = gain.autoState();
            if (state.heardDb) {
                EXPECT_TRUE(std::isfinite(*state.heardDb));
            }
            EXPECT_TRUE(std::isfinite(state.addedDb));
        }
    }
}

// Speech-like input: a second of a tone at the given level, then half a second of near silence.
std::vector<float> phrase(float db) {
    // The level in dB is the RMS, and a sine's peak is the square root of 2 times that: -50 dB is
    // an RMS of about 0.0032 and a peak of about 0.0045.
    const float amplitude = std::pow(10.0f, db / 20.0f) * std::sqrt(2.0f);
    std::vector<float> s(24000, 0.0f);
    for (std::size_t i = 0; i < 16000; ++i) {
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 500.0 * static_cast<double>(i) / 16000.0));
    }
    for (std::size_t i = 16000; i < s.size(); ++i) s[i] = (i % 2 ? 3e-5f : -3e-5f);  // -90 dB
    return s;
}

TEST(InputGain, AutomaticLevelRaisesQuietSpeechToTheCaptionsTarget) {
    InputGain gain(0, true, captionsAutoLevel());
    EXPECT_EQ(gain.autoState(), (InputGain::AutoState{true, std::nullopt, 0}));
    std::vector<std::string> lines;
    std::vector<float> last;
    auto p = phrase(-50);
    for (int n = 0; n < 20; ++n) {  // 30 s
        // A phrase of 24000 samples is exactly 15 chunks of 1600, so subspan never reaches past
        // the end. Keep the length a multiple of the chunk size.
        for (std::size_t i = 0; i < p.size(); i += 1600) {
            last = gain.apply(std::span<const float>(p).subspan(i, 1600), false);
            if (auto line = gain.takeLogLine()) lines.push_back(*line);
        }
    }
    auto state = gain.autoState();
    EXPECT_TRUE(state.on);
    ASSERT_TRUE(state.heardDb);
    EXPECT_NEAR(*state.heardDb, -50.0f, 0.1f);
    // A raise goes on until the heard level plus the gain reaches -28 dB.
    EXPECT_NEAR(state.addedDb, 22.0f, 0.2f);
    EXPECT_EQ(gain.db(), 0.0f);
    // The log: at least 160,000 samples apart, each after a move of 3 dB or more.
    ASSERT_FALSE(lines.empty());
    // Twenty phrases are 480,000 samples, which leaves room for three lines at 160,000 samples
    // each.
    EXPECT_LE(lines.size(), 3u);
    EXPECT_THAT(lines.front(), ::testing::StartsWith("Captions auto level: adds +"));
    EXPECT_THAT(lines.front(), ::testing::HasSubstr("hears \u221250 dB"));
    // Holding keeps the gain without measuring.
    auto before = gain.autoState();
    // Four seconds at about -6 dB would change both the heard level and the gain if they were
    // measured, so an unchanged state shows that holding stops the rule entirely.
    std::vector<float> loud(1600, 0.5f);
    for (int i = 0; i < 40; ++i) gain.apply(loud, true);
    EXPECT_EQ(gain.autoState(), before);
}

TEST(InputGain, TakeLogLineNeedsAutoTimeAndAMove) {
    InputGain manual(0, false, captionsAutoLevel());
    auto p = phrase(-50);
    // This is 240,000 samples, more than a line needs, so the missing line comes from the
    // automatic level being off.
    for (int n = 0; n < 10; ++n) manual.apply(p, false);
    EXPECT_EQ(manual.takeLogLine(), std::nullopt);

    InputGain gain(0, true, captionsAutoLevel());
    for (int n = 0; n < 6; ++n) gain.apply(p, false);  // 144,000 samples
    EXPECT_EQ(gain.takeLogLine(), std::nullopt);       // not yet 160,000
    // Another 16,000 samples bring the count to exactly 160,000, which is already enough.
    gain.apply(std::span<const float>(p).subspan(0, 16000), false);
    auto line = gain.takeLogLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(gain.takeLogLine(), std::nullopt);  // counting starts again
}

TEST(InputGain, ALineWhenTheAddedGainComesBackToZero) {
    InputGain gain(0, true, captionsAutoLevel());
    std::vector<std::string> lines;
    auto feed = [&](const std::vector<float>& p, int times) {
        for (int n = 0; n < times; ++n) {
            for (std::size_t i = 0; i < p.size(); i += 1600) {
                gain.apply(std::span<const float>(p).subspan(i, 1600), false);
                if (auto line = gain.takeLogLine()) lines.push_back(*line);
            }
        }
    };
    feed(phrase(-50), 20);  // raised by about 22 dB
    ASSERT_FALSE(lines.empty());
    ASSERT_GT(gain.autoState().addedDb, 20.0f);
    // Loud speech: the peak clamp cuts the gain to about 1 dB at once, and the lowering takes it
    // back to the manual level; the last step is under 3 dB, yet its return to 0 is logged.
    lines.clear();
    // A phrase at -10 dB peaks near 0.45. With 22 dB still added, a factor of about 12.6, it would
    // reach 5.6, far past full scale, so the gain cannot wait for a slow lowering.
    feed(phrase(-10), 20);
    EXPECT_EQ(gain.autoState().addedDb, 0.0f);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::StartsWith("Captions auto level: adds 0 dB"));
    EXPECT_EQ(gain.takeLogLine(), std::nullopt);
}

TEST(InputGain, SwitchingAndResettingStartTheRuleAfresh) {
    InputGain gain(-6, false, captionsAutoLevel());
    EXPECT_EQ(gain.autoState(), (InputGain::AutoState{false, std::nullopt, 0}));
    gain.setAuto(true);
    auto p = phrase(-50);
    for (int n = 0; n < 10; ++n) gain.apply(p, false);
    EXPECT_GT(gain.autoState().addedDb, 3.0f);
    // A reset forgets the heard level and the added gain but leaves the automatic level switched
    // on.
    gain.reset();
    EXPECT_EQ(gain.autoState(), (InputGain::AutoState{true, std::nullopt, 0}));
    // The automatic level never lowers below the manual level.
    std::vector<float> loud(16000 * 10);
    // This tone has an RMS near -11 dB, well above the -28 dB target, so a rule free to lower
    // would go below 0 here.
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = 0.4f * static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
    for (std::size_t i = 0; i < loud.size(); i += 1600)
        gain.apply(std::span<const float>(loud).subspan(i, 1600), false);
    EXPECT_GE(gain.autoState().addedDb, 0.0f);
    // Switching off drops the added gain at once, which leaves the manual -6 dB alone: 0.5 comes
    // out at about 0.25.
    gain.setAuto(false);
    EXPECT_EQ(gain.autoState().addedDb, 0.0f);
    auto out = gain.apply(std::vector<float>(4, 0.5f), false);
    EXPECT_FLOAT_EQ(out[3], 0.5f * std::pow(10.0f, -6.0f / 20.0f));
}

// Only a stored boolean false turns the automatic level off. A missing value, the text "off" and
// even the number 0 all read as on, because a value of another type counts as nothing saved.
TEST(InputGain, SavedAutoIsOnUnlessStoredOff) {
    auto settings = Settings::inMemory();
    EXPECT_TRUE(InputGain::savedAuto(*settings));
    settings->setBool("captionsAutoLevel", false);
    EXPECT_FALSE(InputGain::savedAuto(*settings));
    settings->setString("captionsAutoLevel", "off");
    EXPECT_TRUE(InputGain::savedAuto(*settings));
    settings->setNumber("captionsAutoLevel", 0);
    EXPECT_TRUE(InputGain::savedAuto(*settings));
}

}  // namespace
}  // namespace cantavo
