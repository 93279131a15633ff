/*
 * Feeds a generated 440 Hz tone through the resampler twice, once as a whole and once in
 * device-sized pieces, and compares the two outputs. One resampler instance must carry its state
 * from piece to piece, so each run gets its own. The results are then checked for length and
 * loudness, and equal rates are checked to be a plain copy.
 */
#include "platform/media/Resampler.h"

#include <cmath>

#include <gtest/gtest.h>

namespace cantavo {
namespace {

std::vector<float> sine(int rate, double seconds, double hz, float amplitude) {
    std::vector<float> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return s;
}

float rms(const float* s, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

TEST(Resampler, DeviceBuffersBecomeTheSameSixteenKilohertzStreamHoweverTheyAreCut) {
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        auto in = sine(rate, 2, 440, 0.5f);
        media::Resampler whole(rate, 16000);
        std::vector<float> once;
        whole.process(in.data(), in.size(), once);
        media::Resampler pieces(rate, 16000);
        std::vector<float> streamed;
        const std::size_t buffer = static_cast<std::size_t>(rate / 100);  // 10 ms device buffers
        for (std::size_t i = 0; i < in.size(); i += buffer) {
            // The last buffer may be shorter; min keeps the read inside the input.
            std::size_t n = std::min(buffer, in.size() - i);
            EXPECT_LE(pieces.maxOutput(n), n);
            pieces.process(in.data() + i, n, streamed);
        }
        ASSERT_EQ(streamed.size(), once.size());
        for (std::size_t i = 0; i < once.size(); ++i) ASSERT_NEAR(streamed[i], once[i], 1e-6f) << i;
        EXPECT_NEAR(static_cast<double>(once.size()), 32000.0, 64.0);
        // The tone keeps its level (0.5 / sqrt 2) away from the edges.
        EXPECT_NEAR(rms(once.data() + 1000, 16000), 0.3536f, 0.005f);
    }
}

TEST(Resampler, SameRatePassesSamplesThrough) {
    media::Resampler same(16000, 16000);
    std::vector<float> in{0.1f, -0.2f, 0.3f};
    // Braces make one element of value 9, not nine elements; it must survive, since process
    // appends.
    std::vector<float> out{9};
    same.process(in.data(), in.size(), out);
    EXPECT_EQ(out, (std::vector<float>{9, 0.1f, -0.2f, 0.3f}));
}

}  // namespace
}  // namespace cantavo
