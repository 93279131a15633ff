// The sound check is fed on the capture thread while the views and the watches read it on the
// main thread: it guards itself, so the thread sanitizer run (scripts/test --tsan) finds no race
// here.
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "checks/Signals.h"
#include "checks/SoundCheck.h"

namespace cantavo {
namespace {

const Date t0 = Date{} + std::chrono::hours(490'000);

TEST(SoundCheckThreadsTest, TheCaptureThreadFeedsWhileTheMainThreadReads) {
    SoundCheck check;
    std::atomic<int> minutes{0};
    check.setOnMinute([&](const SoundCheck::Minute&) { ++minutes; });
    // Two inputs at 48 kHz, 100 ms a buffer: the first near full scale, the second quiet; the
    // captions audio a steady tone, 100 ms a chunk.
    const std::vector<float> loud(4'800, 0.999f);
    const std::vector<float> quiet(4'800, 0.01f);
    const std::vector<float> chunk = testing::sine(440, 0.3f, 0.1);
    constexpr int kBuffers = 700;  // 70 s: a whole minute measured

    std::atomic<bool> fed{false};
    std::thread capture([&] {
        const float* channels[] = {loud.data(), quiet.data()};
        for (int i = 0; i < kBuffers; ++i) {
            const Date at = t0 + std::chrono::milliseconds(100 * i);
            check.addInput({channels, 2, loud.size(), 48'000}, at);
            check.addCaptionAudio(chunk, std::span<const float>(chunk), at);
        }
        fed = true;
    });

    // What the sound check's window, the guide, the input alarm and the idle stop read, over and
    // over while the audio arrives; and the choices the operator changes.
    int reads = 0;
    while (!fed || reads < 50) {
        const Date now = t0 + std::chrono::seconds(35);
        const auto meters = check.inputMeters(now);
        EXPECT_LE(meters.size(), 2u);
        (void)check.assessment(now);
        (void)check.recentSpeechDb(40);
        (void)check.clippedRecently(now);
        (void)check.fullScaleSeconds(InputChoice::mix());
        (void)check.summary();
        (void)check.inputMaxPeaks();
        check.setListened(reads % 2 ? InputChoice::input(0) : InputChoice::input(1));
        (void)check.listened();
        ++reads;
    }
    capture.join();

    // What the audio left behind, read once the threads are done.
    check.setListened(InputChoice::input(0));
    const auto meters = check.inputMeters(t0 + std::chrono::milliseconds(100 * kBuffers));
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_TRUE(meters[0].clipped);
    EXPECT_FALSE(meters[1].clipped);
    EXPECT_GT(meters[0].peak, meters[1].peak);
    EXPECT_EQ(minutes, 1);
    ASSERT_TRUE(check.summary());
    EXPECT_EQ(check.summary()->minutes, 1);
    const auto peaks = check.inputMaxPeaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_FLOAT_EQ(peaks[0], 0.999f);
    EXPECT_FLOAT_EQ(peaks[1], 0.01f);
}

}  // namespace
}  // namespace cantavo
