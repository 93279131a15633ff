/*
 * Shows what a media player is playing: the movie picture, or a strip with name, position and
 * progress when the file has no readable picture. The view does not drive playback; a timer calls
 * refresh, which reads the player's position, fetches the matching frame and reports the end of
 * the file once. setFile chooses between the two displays by whether a decoder opens, and
 * paintEvent draws from the state left by these calls.
 */
#include "audio/views/MediaPlayerView.h"

#include <algorithm>

#include <QPainter>
#include <QTimer>

#include "audio/PlaybackRange.h"
#include "platform/media/VideoDecoder.h"

namespace cantavo {
namespace {

constexpr int kPlayingInterval = 33;  // ms: about 30 pictures a second
// The timer keeps running while paused, so a changed position still shows within a quarter of a
// second.
constexpr int kIdleInterval = 250;

QString positionText(double seconds) { return QString::fromStdString(PlaybackRange::text(seconds)); }

}  // namespace

MediaPlayerView::MediaPlayerView(MediaPlayback& player, QWidget* parent) : QWidget(parent), player_(player) {
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    timer_ = new QTimer(this);
    timer_->setInterval(kIdleInterval);
    connect(timer_, &QTimer::timeout, this, &MediaPlayerView::refresh);
    timer_->start();
}

MediaPlayerView::~MediaPlayerView() = default;

void MediaPlayerView::setFile(const std::optional<std::filesystem::path>& file, const PlaybackRange& range) {
    range_ = range;
    // The range is stored before this test, so a new range on the same file takes effect without
    // reopening the decoder.
    if (file == file_) return;
    file_ = file;
    decoder_.reset();
    picture_ = QImage();
    pictureTime_ = -1;
    finishedReported_ = false;
    if (file_) {
        try {
            decoder_ = media::VideoDecoder::open(*file_);
        } catch (const media::MediaError&) {
            decoder_.reset();  // a sound file, or a picture that cannot be read: the strip
        }
    }
    refresh();
}

void MediaPlayerView::setPlaying(bool playing) {
    timer_->setInterval(playing ? kPlayingInterval : kIdleInterval);
    // Allows the end to be reported again when the file is played once more.
    if (playing) finishedReported_ = false;
}

void MediaPlayerView::refresh() {
    // The player's file must be the one shown here, or the end of another file would be reported
    // for this one.
    if (player_.isFinished() && !finishedReported_ && player_.file() && player_.file() == file_) {
        // Set before the callback, so that a refresh started from inside it does not report twice.
        finishedReported_ = true;
        if (onFinished) onFinished();
    }
    if (!decoder_) {
        // The strip shows a moving position, so it is repainted on each tick.
        update();
        return;
    }
    const double at = std::max(0.0, player_.position());
    const media::VideoFrame* frame = decoder_->frameAt(at);
    // The same frame is often current for several ticks; copying and painting it again would
    // change nothing.
    if (!frame || frame->time == pictureTime_) return;
    pictureTime_ = frame->time;
    // This QImage only refers to the frame's pixels, 4 bytes each; copy() gives picture_ its own
    // memory, independent of the decoder's frame.
    picture_ = QImage(reinterpret_cast<const uchar*>(frame->pixels.data()), frame->width, frame->height,
                      frame->width * 4, QImage::Format_RGB32)
                   .copy();
    update();
}

void MediaPlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (decoder_) {
        p.fillRect(rect(), Qt::black);
        if (picture_.isNull()) return;
        // Keeps the proportions and centres the rest: 1920x1080 in a 400x400 view becomes 400x225,
        // starting 87 pixels down.
        QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
        QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture_);
        return;
    }
    // The strip of a sound file: its name, where it plays, and a thin bar of the range played. In
    // a movie's place (a picture that could not be read) the same on black.
    const bool moviePlace = height() > 2 * minimumSizeHint().height() && height() > 100;
    p.fillRect(rect(), moviePlace ? QColor(Qt::black) : palette().color(QPalette::Base));
    const QString name = file_ ? QString::fromStdString(file_->filename().string()) : QString();
    const double position = player_.position();
    const QString where = positionText(position);
    p.setPen(moviePlace ? QColor(Qt::white) : palette().color(QPalette::Text));
    const QRect inside = rect().adjusted(14, 6, -14, -10);
    p.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(name, Qt::ElideMiddle, inside.width() - 120));
    p.drawText(inside, Qt::AlignRight | Qt::AlignVCenter, where);
    // Without an end after the start there is no length to divide by, so no bar is drawn.
    if (range_.end && *range_.end > range_.start) {
        // For a range of 10 to 30 seconds, position 15 gives 0.25; positions outside the range are
        // held at 0 or 1.
        const double done = std::clamp((position - range_.start) / (*range_.end - range_.start), 0.0, 1.0);
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.15f);
        const QRectF bar(14, height() - 6, width() - 28, 3);
        p.fillRect(bar, track);
        p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * done, bar.height()), palette().color(QPalette::Highlight));
    }
}

}  // namespace cantavo
