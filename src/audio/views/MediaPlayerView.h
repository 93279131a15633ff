#pragma once
// The media file player as the caption area shows it: for a movie its picture, decoded here and
// following the player's position (the sound stays the player's); for a sound file a strip with
// its name and position. Reports the end of the file or of its range once.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QWidget>

#include "audio/MediaPlayer.h"
#include "audio/PlaybackRange.h"

class QTimer;

namespace cantavo {

namespace media {
class VideoDecoder;
}

class MediaPlayerView : public QWidget {
    Q_OBJECT
public:
    // The player outlives the view.
    explicit MediaPlayerView(MediaPlayback& player, QWidget* parent = nullptr);
    ~MediaPlayerView() override;

    // The file shown and its range; a sound file, or one without a picture, shows the strip.
    void setFile(const std::optional<std::filesystem::path>& file, const PlaybackRange& range);
    // Follows the player often while it plays, now and then while it does not.
    void setPlaying(bool playing);
    // Called once when the player reaches the end of the file or of its range.
    std::function<void()> onFinished;

    // Takes the picture at the player's position now.
    void refresh();
    // The picture on show (null for a sound file).
    const QImage& picture() const { return picture_; }
    bool showsPicture() const { return decoder_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MediaPlayback& player_;
    std::optional<std::filesystem::path> file_;
    PlaybackRange range_;
    std::unique_ptr<media::VideoDecoder> decoder_;
    QImage picture_;
    double pictureTime_ = -1;
    QTimer* timer_ = nullptr;
    bool finishedReported_ = false;
};

}  // namespace cantavo
