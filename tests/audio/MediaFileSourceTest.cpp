/*
 * Checks that a media file's sound is delivered in step with a player, in chunks, as captions need
 * it. A `FakePlayer` and the source share one `ManualExecutor`, so nothing moves until a test
 * advances its clock. The source follows the player's position, reads the file up to there and
 * hands chunks to the callback given to `start`. When the player jumps or takes another file, the
 * source reads on from the new position and sets an anchor on the `MediaTimeline`, pairing the
 * time in the delivered audio with the time in the file. The end of the file, `stop` and a reading
 * error each end the delivery.
 */
#include "audio/MediaFileSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/MediaFixtures.h"

namespace cantavo {
namespace {

using testing::MediaFixtures;

// A player whose position runs on the executor's fake clock while it plays.
class FakePlayer : public MediaPlayback {
public:
    // Playing stops at the end of the range, or at `fileLength` when the range is open. The length
    // is given by hand; the player does not open the file.
    FakePlayer(ManualExecutor& executor, std::filesystem::path file, PlaybackRange range, double fileLength)
        : executor_(executor), file_(std::move(file)), range_(range), end_(range.end.value_or(fileLength)) {}

    std::optional<std::filesystem::path> file() const override { return file_; }
    PlaybackRange range() const override { return range_; }
    // Adds the time since `playedAt_` to `base_` while playing, and stops at `end_`. Played from
    // 0.5 for 1.02 s, it gives 1.52.
    double position() const override {
        double p = base_;
        if (playing_) p += Seconds(executor_.now() - playedAt_).count();
        return std::min(p, end_);
    }
    bool isPlaying() const override { return playing_ && !isFinished(); }
    // `playing_` stays true when the end is reached; the position alone makes the player finished.
    // One paused at its end is therefore neither playing nor finished.
    bool isFinished() const override { return playing_ && position() >= end_; }
    void play() override {
        // A second call while playing changes nothing, so `plays` counts real starts.
        if (playing_) return;
        base_ = position();
        playedAt_ = executor_.now();
        playing_ = true;
        ++plays;
    }
    void pause() override {
        // The position is taken before `playing_` is cleared; afterwards the time played since the
        // last start would be lost.
        base_ = position();
        playing_ = false;
    }
    void seek(double to) {
        base_ = to;
        // The clock starts again from here, or the time already played would be added to the new
        // position. Whether the player is playing does not change.
        playedAt_ = executor_.now();
    }
    // Another file as long as this one.
    void load(const std::filesystem::path& file, const PlaybackRange& range) override { load(file, range, end_); }
    // Another file, played from its range's start (as the session controller loads it).
    void load(std::filesystem::path file, PlaybackRange range, double fileLength) {
        file_ = std::move(file);
        range_ = range;
        end_ = range.end.value_or(fileLength);
        // A playing player goes on playing, now in the new file.
        seek(range.start);
    }
    // Lets the tests tell one start from a start and a resume, or from none at all.
    int plays = 0;

private:
    ManualExecutor& executor_;
    std::filesystem::path file_;
    PlaybackRange range_;
    double end_;
    // Needs `range_` to be declared above, since members are initialised in that order.
    double base_ = range_.start;
    // Has meaning just while `playing_` is true.
    Instant playedAt_{};
    bool playing_ = false;
};

struct Delivered {
    std::vector<float> samples;
    std::vector<std::size_t> sizes;
};

// Reads with the same reader the source's samples are measured against, so they can be compared
// exactly, not within a tolerance. Pieces of 4096 show that the size of a piece does not change
// the samples.
std::vector<float> expectedSamples(const std::filesystem::path& file, double start, std::optional<double> length) {
    MediaAudioReader reader(file, start, length);
    std::vector<float> all;
    while (auto piece = reader.next(4096)) all.insert(all.end(), piece->begin(), piece->end());
    return all;
}

// Starts the source as the capture runs it: what it delivers is kept in `got`, and each chunk is
// counted on the timeline as pushed on.
void startPushing(MediaFileSource& source, const std::shared_ptr<MediaTimeline>& timeline, std::vector<float>& got) {
    // `got` is held by reference and must live as long as chunks may come; the timeline is shared.
    // Counting the chunks gives anchors their audio time: 8000 samples pushed are 0.5 s.
    source.start([timeline, &got](std::span<const float> chunk) {
        got.insert(got.end(), chunk.begin(), chunk.end());
        timeline->addPushed(static_cast<std::int64_t>(chunk.size()));
    });
}

TEST(MediaFileSource, DeliversInStepWithThePlayerAndHandsOnTheRestAtTheEnd) {
    auto file = MediaFixtures::shared().wav();  // about 3.11 s
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, file, PlaybackRange{0.5, std::nullopt}, 3.11);
    auto timeline = std::make_shared<MediaTimeline>();
    MediaFileSource source(player, timeline, executor);
    Delivered got;
    source.start([&](std::span<const float> chunk) {
        EXPECT_TRUE(executor.isCurrent());
        got.samples.insert(got.samples.end(), chunk.begin(), chunk.end());
        got.sizes.push_back(chunk.size());
    });
    EXPECT_EQ(player->plays, 1);
    // The clock has not moved, so nothing has been played and nothing may be delivered.
    executor.runUntilIdle();
    EXPECT_TRUE(got.samples.empty());
    // The extra 0.02 s carries the clock just past the tenth chunk: 1.02 s are 16,320 samples, ten
    // chunks of 1600 and a part that has to wait.
    executor.advance(Seconds(1.02));
    // One second played: ten whole chunks, never ahead of the player.
    EXPECT_EQ(got.sizes.size(), 10u);
    executor.advance(Seconds(0.5));
    EXPECT_EQ(got.sizes.size(), 15u);
    // Past the end of the player, which had 2.61 s to play from 0.5. The part shorter than a chunk
    // is now handed on too.
    executor.advance(Seconds(3));
    EXPECT_FALSE(source.isFeeding());
    auto expected = expectedSamples(file, 0.5, std::nullopt);
    ASSERT_EQ(got.samples.size(), expected.size());
    EXPECT_EQ(got.samples, expected);
    for (std::size_t i = 0; i + 1 < got.sizes.size(); ++i) EXPECT_EQ(got.sizes[i], kChunkSamples);
    EXPECT_LE(got.sizes.back(), kChunkSamples);
    EXPECT_TRUE(timeline->map().anchors.empty());  // no jump, no anchor
}

TEST(MediaFileSource, AJumpOfThePlayerReadsOnFromItsNewPositionAndMarksTheTimeline) {
    auto file = MediaFixtures::shared().wav();  // about 3.11 s
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, file, PlaybackRange{0, 3.0}, 3.11);
    auto timeline = std::make_shared<MediaTimeline>();
    MediaFileSource source(player, timeline, executor);
    std::vector<float> got;
    startPushing(source, timeline, got);
    executor.advance(Seconds(0.52));
    ASSERT_EQ(got.size(), 8000u);
    player->seek(2.3);
    executor.advance(Seconds(0.4));
    ASSERT_EQ(timeline->map().anchors.size(), 1u);
    // The jump comes after 8000 delivered samples, 0.5 s of audio.
    EXPECT_DOUBLE_EQ(timeline->map().anchors[0].audio, 0.5);
    // The source sees the jump at its next look, when the player has already moved on a little
    // from 2.3; hence the tolerance. What follows is compared from the anchor itself, not from
    // 2.3.
    EXPECT_NEAR(timeline->map().anchors[0].media, 2.3, 0.06);
    // The samples after the jump are those of the file from there.
    const double mark = timeline->map().anchors[0].media;
    auto after = expectedSamples(file, mark, 0.3);
    // 4800 samples are 0.3 s, which the 0.4 s since the jump cover even when it is noticed late.
    ASSERT_GE(got.size(), 8000u + 4800u);
    EXPECT_EQ(std::vector<float>(got.begin() + 8000, got.begin() + 8000 + 4800),
              std::vector<float>(after.begin(), after.begin() + 4800));
    // The range ends at 3 s: everything up to there was delivered, and nothing more.
    executor.advance(Seconds(1));
    EXPECT_FALSE(source.isFeeding());
    // Half a second from before the jump plus the rest of the range: with the mark at 2.3 that is
    // 0.5 + 0.7 = 1.2 s, or 19,200 samples.
    EXPECT_NEAR(static_cast<double>(got.size()) / 16000.0, 0.5 + (3.0 - mark), 0.001);
}

// The operator chose another file and the player took it: what follows is that file's sound, from
// where the player plays it, however near that is to where the last file was read.
TEST(MediaFileSource, AnotherFileInThePlayerIsReadFromItsPosition) {
    const auto first = MediaFixtures::shared().wav();  // about 3.11 s
    const auto second = MediaFixtures::shared().m4a();
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, first, PlaybackRange{}, 3.11);
    auto timeline = std::make_shared<MediaTimeline>();
    MediaFileSource source(player, timeline, executor);
    std::vector<float> got;
    startPushing(source, timeline, got);
    executor.advance(Seconds(1.02));
    ASSERT_EQ(got.size(), 16000u);
    // The player is at about 1.02 s in the first file and goes to 0.5 s in the second, while
    // playing.
    player->load(second, PlaybackRange{0.5, std::nullopt}, 3.11);
    executor.advance(Seconds(0.6));
    // Read from the player's position at the next look, and marked there.
    ASSERT_EQ(timeline->map().anchors.size(), 1u);
    EXPECT_DOUBLE_EQ(timeline->map().anchors[0].audio, 1.0);
    const double mark = timeline->map().anchors[0].media;
    EXPECT_NEAR(mark, 0.5, 0.06);
    ASSERT_GE(got.size(), 16000u + 4800u);
    const auto expected = expectedSamples(second, mark, std::nullopt);
    EXPECT_EQ(std::vector<float>(got.begin() + 16000, got.begin() + 16000 + 4800),
              std::vector<float>(expected.begin(), expected.begin() + 4800));
    // The second file is still being delivered here. Stopping and letting the executor run out
    // ends that work while the objects it uses exist.
    source.stop();
    executor.runUntilIdle();
}

TEST(MediaFileSource, StopEndsTheDeliveryAndPausesThePlayer) {
    auto file = MediaFixtures::shared().wav();
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, file, PlaybackRange{}, 3.11);
    MediaFileSource source(player, std::make_shared<MediaTimeline>(), executor);
    std::size_t chunks = 0;
    source.start([&](std::span<const float>) { ++chunks; });
    executor.advance(Seconds(1.02));
    EXPECT_EQ(chunks, 10u);
    source.stop();
    EXPECT_FALSE(player->isPlaying());
    executor.advance(Seconds(5));
    // The same ten as before: unlike the end of the file, `stop` does not hand on the part of a
    // chunk that was waiting.
    EXPECT_EQ(chunks, 10u);
    EXPECT_FALSE(source.isFeeding());
}

TEST(MediaFileSource, AFileWithoutSoundDoesNotStart) {
    auto file = MediaFixtures::shared().videoOnly();
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, file, PlaybackRange{}, 2);
    MediaFileSource source(player, std::make_shared<MediaTimeline>(), executor);
    try {
        // The file is opened within `start`, so the error reaches the caller directly and the
        // player is never set going.
        source.start([](std::span<const float>) { FAIL() << "a chunk"; });
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "silent film.mp4 has no audio track.");
    }
    EXPECT_EQ(player->plays, 0);
    executor.advance(Seconds(3));
    EXPECT_FALSE(source.isFeeding());
}

TEST(MediaFileSource, AReadingErrorIsReportedOnceAndEndsTheDelivery) {
    auto file = MediaFixtures::shared().cutOffAfterIndex();
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, file, PlaybackRange{}, 3.11);
    MediaFileSource source(player, std::make_shared<MediaTimeline>(), executor);
    std::vector<std::string> errors;
    std::vector<std::size_t> chunks;
    std::size_t chunksAtError = 0;
    // Set before `start`, so that no error can come without a listener. It notes how many chunks
    // had come by then, to show that none follows the error.
    source.onError = [&](const Error& e) {
        errors.push_back(e.description());
        chunksAtError = chunks.size();
    };
    source.start([&](std::span<const float> chunk) { chunks.push_back(chunk.size()); });
    executor.advance(Seconds(4));
    // Exactly one report, though the clock runs on for the whole 4 s.
    ASSERT_EQ(errors, (std::vector<std::string>{"Could not read cut short.m4a: the file is damaged or cut off"}));
    EXPECT_GT(chunks.size(), 0u);
    EXPECT_EQ(chunks.size(), chunksAtError);
    // Whole chunks, then what was decoded before the cut (the last may be shorter), then the error.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], kChunkSamples) << i;
    EXPECT_FALSE(source.isFeeding());
}

TEST(MediaFileSource, ResumesAStoppedPlayerWhenAsked) {
    auto file = MediaFixtures::shared().wav();
    ManualExecutor executor;
    auto player = std::make_shared<FakePlayer>(executor, file, PlaybackRange{}, 3.11);
    MediaFileSource source(player, std::make_shared<MediaTimeline>(), executor);
    source.resumeWhenStopped = true;
    source.start([](std::span<const float>) {});
    executor.advance(Seconds(0.5));
    // Pauses the player directly, not through the source, which must notice and play it again.
    player->pause();
    executor.advance(Seconds(0.2));
    EXPECT_TRUE(player->isPlaying());
    // One start by `start` and one by the resume; repeated looks in the 0.2 s do not add more.
    EXPECT_EQ(player->plays, 2);
    source.stop();
    executor.runUntilIdle();
}

}  // namespace
}  // namespace cantavo
