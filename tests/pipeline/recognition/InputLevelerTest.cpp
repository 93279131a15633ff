/*
 * Exercises a leveler that scales audio chunks in place so that their peaks stay within a target,
 * and returns a gain. A running peak envelope, kept in the leveler between chunks, decides the
 * scaling: a loud sample lifts it at once, and it then decays exponentially. The second argument
 * of the call selects the higher target.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/recognition/InputLeveler.h"

namespace cantavo {
namespace {

TEST(InputLevelerTest, LoudSampleAfterSilenceIsScaledToTheTarget) {
    InputLeveler leveler;
    std::vector<float> chunk{0.0f, 0.8f};
    // 0.5 / 0.8 = 0.625, and 0.8 × 0.625 lands on the target.
    EXPECT_FLOAT_EQ(leveler.level(chunk, false), 0.625f);
    EXPECT_FLOAT_EQ(chunk[1], 0.5f);
    EXPECT_EQ(leveler.target, 0.5f);
}

TEST(InputLevelerTest, RaisedInputAllowsPeaksUpTo09) {
    InputLeveler leveler;
    std::vector<float> chunk{0.0f, 0.8f, -0.85f};
    EXPECT_EQ(leveler.level(chunk, true), 1.0f);
    EXPECT_EQ(chunk, (std::vector<float>{0.0f, 0.8f, -0.85f}));
    EXPECT_EQ(leveler.target, 0.9f);
}

TEST(InputLevelerTest, QuietInputPassesUnlessTheEnvelopeIsStillHigh) {
    InputLeveler leveler;
    const std::vector<float> quiet(400, 0.4f);
    std::vector<float> chunk = quiet;
    EXPECT_EQ(leveler.level(chunk, false), 1.0f);
    EXPECT_EQ(chunk, quiet);

    std::vector<float> loud{1.0f};
    leveler.level(loud, false);
    chunk = quiet;
    const float gain = leveler.level(chunk, false);
    EXPECT_LT(gain, 1.0f);
    // The envelope is still close to 1.0, so 0.4 comes out near 0.2.
    EXPECT_LT(chunk.front(), 0.4f);
    for (float x : chunk) EXPECT_LE(x, 0.5f);
}

TEST(InputLevelerTest, EnvelopeFallsToAbout1OverEAfterHalfASecond) {
    InputLeveler leveler;
    std::vector<float> peak{1.0f};
    leveler.level(peak, false);
    std::vector<float> after(8000, 0.0f);
    after[3999] = 0.6f;  // scaled against the envelope as it has decayed by then
    leveler.level(after, false);
    EXPECT_NEAR(leveler.envelope, std::exp(-1.0f), 1e-3f);
    // After 4000 samples the envelope is about 0.607, still above the 0.6 sample, which therefore
    // comes out near 0.495.
    const float decayed = std::exp(-4000.0f / 8000.0f);
    EXPECT_NEAR(after[3999], 0.6f * 0.5f / decayed, 1e-4f);
}

TEST(InputLevelerTest, OutputNeverPeaksAboveTheTargetAndTheEnvelopeCarriesOver) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.6f);
    InputLeveler leveler;
    for (int n = 0; n < 50; ++n) {
        // Switching targets between chunks shows that the ceiling follows the current call.
        const bool raised = n % 3 == 0;
        std::vector<float> chunk(1600);
        for (float& x : chunk) x = noise(random);
        leveler.level(chunk, raised);
        for (float x : chunk) ASSERT_LE(std::fabs(x), (raised ? 0.9f : 0.5f) + 1e-6f);
    }
    EXPECT_GT(leveler.envelope, 0.5f);
}

}  // namespace
}  // namespace cantavo
