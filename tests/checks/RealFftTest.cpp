/*
 * Compares the real-input transform with stored results of NumPy's rfft, then with two small
 * signals whose spectrum is known by hand. Each use follows the same order: fill the input buffer,
 * run the transform, read the output. A plan is also moved after use, to show that the new owner
 * can go through those steps again.
 */
#include "platform/dsp/RealFft.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cantavo {
namespace {

nlohmann::json fixture() {
    std::ifstream in(std::string(CANTAVO_FIXTURES) + "/checks/rfft-frames.json");
    return nlohmann::json::parse(in);
}

TEST(RealFftTest, GivesNumpysRfftOfTheSameFrames) {
    const auto frames = fixture().at("frames");
    ASSERT_EQ(frames.size(), 3u);
    RealFft fft(1024);
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.at("name").get<std::string>());
        const auto samples = frame.at("samples").get<std::vector<float>>();
        const auto re = frame.at("rfftReal").get<std::vector<double>>();
        const auto im = frame.at("rfftImag").get<std::vector<double>>();
        ASSERT_EQ(samples.size(), 1024u);
        // A real signal of n samples has n / 2 + 1 distinct bins, here 1024 / 2 + 1 = 513.
        ASSERT_EQ(re.size(), 513u);
        std::copy(samples.begin(), samples.end(), fft.input().begin());
        fft.transform();
        auto out = fft.output();
        ASSERT_EQ(out.size(), 513u);
        double largest = 0;
        // The tolerance is scaled by the frame's largest bin, since single-precision error follows
        // the strongest part of the signal; a tolerance relative to each bin would fail on those
        // near zero.
        for (std::size_t k = 0; k < re.size(); ++k) largest = std::max(largest, std::hypot(re[k], im[k]));
        for (std::size_t k = 0; k < re.size(); ++k) {
            EXPECT_NEAR(out[k].real(), re[k], 2e-6 * largest) << "bin " << k;
            EXPECT_NEAR(out[k].imag(), im[k], 2e-6 * largest) << "bin " << k;
        }
    }
}

TEST(RealFftTest, SmallTransformsAndMovedPlans) {
    RealFft fft(8);
    std::fill(fft.input().begin(), fft.input().end(), 0.0f);
    fft.input()[0] = 1;  // an impulse: every bin is 1
    fft.transform();
    for (auto bin : fft.output()) {
        EXPECT_FLOAT_EQ(bin.real(), 1.0f);
        EXPECT_FLOAT_EQ(bin.imag(), 0.0f);
    }

    RealFft moved = std::move(fft);
    for (int i = 0; i < 8; ++i) moved.input()[static_cast<std::size_t>(i)] = (i % 2 == 0) ? 1.0f : -1.0f;
    moved.transform();  // all energy at Nyquist
    auto out = moved.output();
    ASSERT_EQ(out.size(), 5u);
    // Eight samples of size 1 add up to 8, so the transform is not divided by its length. In the
    // other four bins the alternating signs cancel.
    EXPECT_NEAR(out[4].real(), 8.0f, 1e-5);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::abs(out[static_cast<std::size_t>(k)]), 0.0f, 1e-5);

    // A length of zero is refused on construction.
    EXPECT_THROW(RealFft(0), std::invalid_argument);
}

}  // namespace
}  // namespace cantavo
