/*
 * Asks VideoDecoder for the frames of a movie that the ffmpeg program draws for the test, at times
 * going forward, back and past both ends. Files that hold no video, do not exist or claim huge
 * pictures have to fail with the matching MediaError kind, and a stream that breaks off has to
 * keep showing its last whole frame.
 */
#include "platform/media/VideoDecoder.h"

#include <gtest/gtest.h>

#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo::media {
namespace {

namespace fs = std::filesystem;

fs::path hostile(const std::string& name) { return fs::path(CANTAVO_SOURCE_DIR) / "tests/fixtures/hostile/video" / name; }

void ffmpeg(std::vector<std::string> args) {
    // With -nostdin and -y the program neither waits for input nor asks before it overwrites a
    // file.
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    auto result = runProcess(args);
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
}

TEST(VideoDecoder, FramesComeAtTheirTimesForwardAndBack) {
    testing::TempFolder folder;
    const fs::path movie = folder / "bars.mp4";
    // Four seconds at 10 frames a second give 40 frames, at 0.0 to 3.9. With -g 10 key frames are
    // at most ten frames apart, so most requests land on a frame that depends on earlier ones.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=4", "-pix_fmt", "yuv420p", "-c:v", "mpeg4",
            "-g", "10", movie.string()});
    auto decoder = VideoDecoder::open(movie);
    EXPECT_EQ(decoder->width(), 64);
    EXPECT_EQ(decoder->height(), 48);
    EXPECT_NEAR(decoder->duration(), 4, 0.2);
    // The frame shown is the last one that starts at or before the time asked for: 0.25 gives 0.2.
    // Times outside the movie give its first or last frame, and 1.04 after 3.95 makes the decoder
    // go back.
    const struct {
        double at, shown;
    } cases[] = {{0, 0}, {0.25, 0.2}, {0.3, 0.3}, {3.95, 3.9}, {1.04, 1.0}, {-1, 0}, {99, 3.9}};
    for (const auto& c : cases) {
        const VideoFrame* frame = decoder->frameAt(c.at);
        ASSERT_NE(frame, nullptr) << c.at;
        EXPECT_NEAR(frame->time, c.shown, 1e-6) << c.at;
        EXPECT_EQ(frame->pixels.size(), 64u * 48u);
        EXPECT_EQ(frame->pixels[0] >> 24, 0xffu);  // opaque
    }
}

TEST(VideoDecoder, RefusesWhatIsNoMovieAndPicturesLargerThanItDecodes) {
    testing::TempFolder folder;
    const fs::path song = folder / "tone.mp3";
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", song.string()});
    const struct {
        fs::path file;
        MediaError::Kind kind;
    } cases[] = {
        {song, MediaError::Kind::noVideo},
        {folder / "missing.mp4", MediaError::Kind::cannotOpen},
        {hostile("claims-20000-square.y4m"), MediaError::Kind::cannotOpen},  // the library's own limit
        {hostile("claims-9000-wide.y4m"), MediaError::Kind::cannotRead},
    };
    for (const auto& c : cases) {
        try {
            VideoDecoder::open(c.file);
            ADD_FAILURE() << c.file;
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.file << ": " << e.reason();
        }
    }
    // A frame cut short: the whole one shows, the rest is not made up.
    auto decoder = VideoDecoder::open(hostile("frame-cut-short.y4m"));
    const VideoFrame* frame = decoder->frameAt(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->time, 0);
}

}  // namespace
}  // namespace cantavo::media
