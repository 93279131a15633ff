// The input level bars: one peak per 50 ms of captions audio, the latest 100; filled on the
// capture thread while the view reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/AudioLevelMeter.h"

namespace cantavo {
namespace {

TEST(AudioLevelMeter, EachBarIsThePeakOf800SamplesNewestLast) {
    AudioLevelMeter meter;
    std::vector<float> chunk(1600, 0.1f);
    chunk[10] = -0.7f;  // first bar
    chunk[900] = 0.4f;  // second bar
    meter.add(chunk);
    std::vector<float> part(300, 0.05f);
    part[5] = -2.0f;  // beyond full scale: shown as full
    meter.add(part);

    auto r = meter.read();
    EXPECT_FLOAT_EQ(r.bars[98], 0.7f);
    EXPECT_FLOAT_EQ(r.bars[99], 0.4f);
    EXPECT_EQ(r.bars[97], 0.0f);
    EXPECT_FLOAT_EQ(r.currentPeak, 1.0f);
    EXPECT_EQ(r.currentSamples, 300);
}

TEST(AudioLevelMeter, KeepsTheLatestHundredBarsAndCountsNonFiniteAsSilence) {
    AudioLevelMeter meter;
    for (int bar = 0; bar < 130; ++bar) {
        std::vector<float> samples(800, static_cast<float>(bar) / 1000);
        if (bar == 129) samples.assign(800, std::nanf(""));
        if (bar == 128) samples[3] = INFINITY;
        meter.add(samples);
    }
    auto r = meter.read();
    EXPECT_FLOAT_EQ(r.bars[0], 0.030f);
    EXPECT_FLOAT_EQ(r.bars[97], 0.127f);
    EXPECT_FLOAT_EQ(r.bars[98], 0.128f);
    EXPECT_EQ(r.bars[99], 0.0f);
    EXPECT_EQ(r.currentSamples, 0);

    meter.reset();
    r = meter.read();
    for (float b : r.bars) EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(r.currentPeak, 0.0f);
    EXPECT_EQ(r.currentSamples, 0);
}

// The capture thread adds while the main thread reads and the session start resets: the meter
// guards itself (the thread sanitizer run checks this test).
TEST(AudioLevelMeter, FilledOnOneThreadWhileAnotherReadsAndResets) {
    AudioLevelMeter meter;
    std::atomic<bool> reset{false};
    std::atomic<bool> done{false};
    std::thread capture([&] {
        const std::vector<float> chunk(1'600, 0.25f);
        for (int i = 0; i < 2'000; ++i) {
            meter.add(chunk);
            // Half the audio comes after the reset, enough to fill every bar again.
            while (i == 999 && !reset) std::this_thread::yield();
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads < 50) {
        const auto r = meter.read();
        for (float bar : r.bars) EXPECT_TRUE(bar == 0.0f || bar == 0.25f);
        if (++reads == 20) {
            meter.reset();
            reset = true;
        }
    }
    capture.join();
    const auto r = meter.read();
    EXPECT_EQ(r.bars.front(), 0.25f);
    EXPECT_EQ(r.bars.back(), 0.25f);
}

}  // namespace
}  // namespace cantavo
