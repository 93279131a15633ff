// The media file player's picture on the private X server of these tests: a movie made with
// ffmpeg's test source shows, at a position of the player, the frame ffmpeg itself extracts
// there, also after jumping back; a sound file shows its strip; the end is reported once. The
// input level bars from a meter. Pictures of each.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "audio/AudioLevelMeter.h"
#include "audio/views/InputLevelView.h"
#include "audio/views/MediaPlayerView.h"
#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// A player whose position the test sets.
class StillPlayer final : public MediaPlayback {
public:
    std::optional<fs::path> shownFile;
    double at = 0;
    bool finished = false;
    std::optional<fs::path> file() const override { return shownFile; }
    PlaybackRange range() const override { return {}; }
    double position() const override { return at; }
    bool isPlaying() const override { return false; }
    bool isFinished() const override { return finished; }
    void load(const fs::path&, const PlaybackRange&) override {}
    void play() override {}
    void pause() override {}
};

QString picture(const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/audio";
    QDir().mkpath(folder);
    return folder + "/" + name;
}

void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    auto result = runProcess(args);
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
}

// The mean difference of two pictures of one size, per colour channel, from 0 to 255.
double difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(x.size(), y.size());
    if (x.size() != y.size()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

TEST(MediaPlayerView, ShowsTheFrameFfmpegExtractsAtThePlayersPosition) {
    testing::TempFolder folder;
    const fs::path movie = folder / "testsrc.mp4";
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-pix_fmt", "yuv420p", "-c:v",
            "libx264", "-g", "50", movie.string()});

    StillPlayer player;
    player.shownFile = movie;
    MediaPlayerView view(player);
    view.resize(480, 360);
    view.setFile(movie, PlaybackRange{});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.showsPicture());

    // Forward by decoding, far forward and back by seeking; at frame times (25 a second), where
    // ffmpeg's first frame from a position is the one the player shows.
    for (double at : {1.52, 1.92, 4.72, 0.36, 3.08}) {
        player.at = at;
        view.refresh();
        const fs::path reference = folder / ("at-" + std::to_string(at) + ".png");
        ffmpeg({"-ss", std::to_string(at), "-i", movie.string(), "-frames:v", "1", reference.string()});
        QImage expected(QString::fromStdString(reference.string()));
        ASSERT_FALSE(expected.isNull());
        EXPECT_LT(difference(view.picture(), expected), 3.0) << at;
        // A frame a second away differs plainly (the test source's counter and moving bar).
        const fs::path other = folder / ("other-" + std::to_string(at) + ".png");
        ffmpeg({"-ss", std::to_string(std::fmod(at + 1, 6.0)), "-i", movie.string(), "-frames:v", "1",
                other.string()});
        EXPECT_GT(difference(view.picture(), QImage(QString::fromStdString(other.string()))), 3.0) << at;
    }
    QTest::qWait(50);
    EXPECT_TRUE(view.grab().save(picture("media-player-movie.png")));
}

TEST(MediaPlayerView, ASoundFileShowsItsStripAndTheEndIsReportedOnce) {
    testing::TempFolder folder;
    const fs::path song = folder / "Amazing Grace.mp3";
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "libmp3lame", song.string()});
    StillPlayer player;
    player.shownFile = song;
    player.at = 75;
    MediaPlayerView view(player);
    int finished = 0;
    view.onFinished = [&] { ++finished; };
    view.resize(600, 60);
    view.setFile(song, PlaybackRange{60, 180});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.showsPicture());
    EXPECT_TRUE(view.picture().isNull());
    player.finished = true;
    view.refresh();
    view.refresh();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(view.grab().save(picture("media-player-sound-file.png")));
}

TEST(InputLevelView, BarsStandByTheirPeaks) {
    EXPECT_EQ(InputLevelView::barHeight(0), 0);
    EXPECT_EQ(InputLevelView::barHeight(NAN), 0);
    EXPECT_NEAR(InputLevelView::barHeight(0.001f), 0, 1e-6);  // -60 dB
    EXPECT_NEAR(InputLevelView::barHeight(0.0316f), 0.5, 0.01);  // -30 dB
    EXPECT_EQ(InputLevelView::barHeight(1), 1);
    EXPECT_EQ(InputLevelView::barColor(1), QColor(255, 59, 48));
    EXPECT_EQ(InputLevelView::barColor(0.6f), QColor(255, 149, 0));
    EXPECT_EQ(InputLevelView::barColor(0.1f), QColor(52, 199, 89));

    AudioLevelMeter meter;
    std::vector<float> chunk(AudioLevelMeter::kBarSamples * AudioLevelMeter::kBars);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const double bar = static_cast<double>(i / AudioLevelMeter::kBarSamples);
        chunk[i] = static_cast<float>(std::sin(i * 0.05) * std::pow(10.0, -2.5 + 2.5 * bar / 100.0));
    }
    meter.add(chunk);
    InputLevelView view(meter);
    view.resize(600, 48);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.grab().save(picture("input-level.png")));
}

}  // namespace
}  // namespace cantavo
