// The sound-server layer itself: playback reaches the output at its level, and a writer never
// hangs on a stream that was stopped or a server that went away.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <numbers>

#include "audio/PulseServer.h"

namespace cantavo {
namespace {

using testing::PulseServer;
using testing::sineFrames;
using testing::waitFor;

// Each test gets its own sound server and one client context connected to it, and opens its
// streams through that context. The first test records the output's monitor while a tone plays and
// compares the captured level with the one written. The other two run a long write on a second
// thread, interrupt it by stopping the stream or killing the server, and expect it to return false
// within a few seconds, with drain() refusing afterwards.
class PulseLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use
        // an unset context.
        ASSERT_TRUE(server.running()) << server.failure();
        context = server.connect();
    }
    PulseServer server;
    std::shared_ptr<pulse::Context> context;
};

TEST_F(PulseLayer, PlaybackReachesTheOutputAtItsLevelAndDrains) {
    std::mutex lock;
    double sum = 0;
    std::size_t count = 0;
    pulse::Context::RecordSpec spec;
    spec.source = PulseServer::monitor();
    spec.rate = 16000;
    spec.channels = 1;
    auto recorder = context->record(
        spec,
        [&](const float* data, std::size_t frames, int) {
            std::lock_guard guard(lock);
            for (std::size_t i = 0; i < frames; ++i) {
                // Silence around the tone would pull the average down. The cut also drops the
                // sine's own zero crossings, under 2% of its samples, which raises the result by
                // less than the tolerance.
                if (std::fabs(data[i]) > 0.01f) {
                    sum += static_cast<double>(data[i]) * data[i];
                    ++count;
                }
            }
        },
        [](const std::string&) {});
    EXPECT_EQ(recorder->sourceName(), PulseServer::monitor());
    EXPECT_EQ(recorder->rate(), 16000u);
    EXPECT_EQ(recorder->channels(), 1);

    auto player = context->play(48000, 2, "tone");
    auto tone = sineFrames(1, 48000, {0.4, 0.4});
    ASSERT_TRUE(player->write(tone.data(), tone.size() / 2));
    ASSERT_TRUE(player->drain());
    EXPECT_NEAR(player->playedTime().count(), 1.0, 0.15);
    EXPECT_FALSE(player->failed());
    // One second at 16000 Hz is 16000 samples, so 12000 leaves room for skipped ones and a late
    // start.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(lock);
        return count >= 12000;
    }));
    recorder->stop();
    std::lock_guard guard(lock);
    // A sine of amplitude 0.4 has an RMS of about 0.283.
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(count)), 0.4 / std::numbers::sqrt2, 0.02);
}

TEST_F(PulseLayer, StoppingAPausedStreamReleasesItsWriter) {
    auto player = context->play(48000, 2, "paused");
    player->setPaused(true);
    auto tone = sineFrames(5, 48000, {0.4, 0.4});
    auto writing = std::async(std::launch::async, [&] { return player->write(tone.data(), tone.size() / 2); });
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "a paused stream plays nothing";
    player->stop();
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_FALSE(writing.get());
    EXPECT_FALSE(player->drain());
}

TEST_F(PulseLayer, AWriterLearnsThatTheServerWentAway) {
    auto player = context->play(48000, 2, "doomed");
    auto tone = sineFrames(10, 48000, {0.4, 0.4});
    auto writing = std::async(std::launch::async, [&] { return player->write(tone.data(), tone.size() / 2); });
    // Some playback must be heard of first, so that the kill strikes a write under way.
    ASSERT_TRUE(waitFor([&] { return player->playedTime().count() > 0.05; }));
    server.kill();
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the writer hangs";
    EXPECT_FALSE(writing.get());
    EXPECT_TRUE(player->failed());
    EXPECT_FALSE(player->drain());
    EXPECT_THROW(context->play(48000, 2, "after"), pulse::PulseError);
    EXPECT_THROW(context->sources(), pulse::PulseError);
}

}  // namespace
}  // namespace cantavo
