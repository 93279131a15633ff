// The media player on a private sound server: the file's range plays to the output (a null sink,
// heard on its monitor) while the media-file source delivers the same range in step with the
// playing position.
#include <mutex>

#include <gtest/gtest.h>

#include "audio/MediaFileSource.h"
#include "audio/MediaFixtures.h"
#include "audio/MediaPlayer.h"
#include "audio/PulseServer.h"

namespace cantavo {
namespace {

using testing::MediaFixtures;
using testing::PulseServer;

float rmsOf(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s) sum += static_cast<double>(x) * x;
    return s.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(s.size())));
}

TEST(MediaPlayback, PlaysTheRangeToTheOutputWhileTheSourceDeliversInStep) {
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    auto context = server.connect();
    ManualExecutor executor;
    auto file = MediaFixtures::shared().wav();

    std::mutex heardLock;
    std::vector<float> heard;
    pulse::Context::RecordSpec spec;
    spec.source = PulseServer::monitor();
    spec.rate = 16000;
    spec.channels = 1;
    auto monitor = context->record(
        spec,
        [&](const float* frames, std::size_t count, int) {
            std::lock_guard guard(heardLock);
            heard.insert(heard.end(), frames, frames + count);
        },
        [](const std::string&) {});

    auto player = std::make_shared<MediaPlayer>(executor, context);
    player->load(file, PlaybackRange{1.0, 2.0});
    EXPECT_EQ(player->duration(), std::nullopt);  // not known before the file opens
    bool finished = false;
    player->onFinished = [&] { finished = true; };
    std::string playError;
    player->onError = [&](const std::string& e) { playError = e; };

    MediaFileSource source(player, std::make_shared<MediaTimeline>(), executor);
    std::vector<float> delivered;
    bool ahead = false;
    source.start([&](std::span<const float> chunk) {
        delivered.insert(delivered.end(), chunk.begin(), chunk.end());
        // Never ahead of what played, but for the rest handed on at the end.
        if (!player->isFinished() &&
            static_cast<double>(delivered.size()) / 16000.0 > player->position() - 1.0 + 0.01) {
            ahead = true;
        }
    });
    EXPECT_TRUE(player->isPlaying());
    // The whole file's length, whatever the range.
    ASSERT_TRUE(player->duration().has_value());
    EXPECT_NEAR(*player->duration(), MediaAudioReader(file).fileDuration(), 1e-9);
    // The feeding follows the executor's clock; move it along with real time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (source.isFeeding() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        executor.advance(Seconds(0.05));
    }
    EXPECT_FALSE(source.isFeeding());
    EXPECT_TRUE(testing::waitFor([&] { return finished; }, 3, &executor));
    EXPECT_EQ(playError, "");
    EXPECT_FALSE(ahead);
    EXPECT_NEAR(player->position(), 2.0, 0.05);

    MediaAudioReader reader(file, 1.0, 1.0);
    std::vector<float> expected;
    while (auto piece = reader.next(4000)) expected.insert(expected.end(), piece->begin(), piece->end());
    EXPECT_EQ(delivered, expected);

    testing::waitFor([] { return false; }, 0.3);
    monitor->stop();
    {
        std::lock_guard guard(heardLock);
        // The speech was heard on the output, about as loud as in the file.
        EXPECT_GT(heard.size(), 8000u);
        EXPECT_GT(rmsOf(heard), 0.3f * rmsOf(expected)) << "heard " << heard.size() << " samples";
    }
    source.stop();
    executor.runUntilIdle();
}

}  // namespace
}  // namespace cantavo
