/*
 * Plays a range of a file by decoding it on a separate thread and writing the samples to a sound
 * stream. load() stores the file and range, the first play() opens decoder and output and starts
 * run(), and a later play() only lifts the pause. run() ends when the range has played out, on a
 * failure or when halt() stops it; the first two are reported through the main executor. lock_
 * guards the file, range, duration, stream and feed, while the pause, finish and stop flags are
 * atomic and can be read without it.
 */
#include "audio/MediaPlayer.h"

#include <cmath>
#include <vector>

#include "platform/audio/PulseAudio.h"
#include "platform/media/AudioDecoder.h"

namespace cantavo {

// The decoder the playing thread reads.
class MediaPlayerFeed {
public:
    std::unique_ptr<media::AudioDecoder> decoder;
};

MediaPlayer::MediaPlayer(MainExecutor& executor, std::shared_ptr<pulse::Context> context)
    : context_(std::move(context)), postBack_(executor) {}

MediaPlayer::~MediaPlayer() { halt(); }

// Returns with the thread joined, so load() and close() can replace the file with nothing reading
// it. finished_ is left as it is; those two clear it.
void MediaPlayer::halt() {
    std::shared_ptr<pulse::PlaybackStream> stream;
    {
        std::lock_guard guard(lock_);
        stream = stream_;
    }
    // Set before the stream stops, so that run() does not take the write cut short by it for a
    // broken output and post an error.
    stopping_ = true;
    if (stream) stream->stop();
    // lock_ must be free here: run() takes it when it starts, and a join holding it could wait for
    // ever.
    if (thread_.joinable()) thread_.join();
    std::lock_guard guard(lock_);
    stream_.reset();
    feed_.reset();
    stopping_ = false;
    paused_ = false;
}

void MediaPlayer::load(const std::filesystem::path& file, const PlaybackRange& range) {
    halt();
    std::lock_guard guard(lock_);
    file_ = file;
    range_ = range;
    duration_.reset();
    finished_ = false;
}

void MediaPlayer::close() {
    halt();
    std::lock_guard guard(lock_);
    file_.reset();
    range_ = PlaybackRange{};
    duration_.reset();
    finished_ = false;
}

std::optional<std::filesystem::path> MediaPlayer::file() const {
    std::lock_guard guard(lock_);
    return file_;
}

PlaybackRange MediaPlayer::range() const {
    std::lock_guard guard(lock_);
    return range_;
}

double MediaPlayer::position() const {
    std::shared_ptr<pulse::PlaybackStream> stream;
    PlaybackRange range;
    double length = 0;
    {
        std::lock_guard guard(lock_);
        stream = stream_;
        range = range_;
        length = feed_ && feed_->decoder ? feed_->decoder->rangeDuration() : 0;
    }
    if (!stream) return range.start;
    // The server's clock may run a little past what was written: never past the range's end.
    double played = stream->playedTime().count();
    // For a 30 s range starting at 60 s, a played time of 30.2 s gives 90, not 90.2. A length of 0
    // sets no cap.
    if (length > 0) played = std::min(played, length);
    return range.start + played;
}

bool MediaPlayer::isPlaying() const {
    std::lock_guard guard(lock_);
    return stream_ && !paused_ && !finished_;
}

bool MediaPlayer::isFinished() const { return finished_; }

std::optional<double> MediaPlayer::duration() const {
    std::lock_guard guard(lock_);
    return duration_;
}

void MediaPlayer::play() {
    std::optional<std::filesystem::path> file;
    PlaybackRange range;
    std::shared_ptr<pulse::PlaybackStream> playing;
    {
        std::lock_guard guard(lock_);
        if (!file_) throw Error("No media file is loaded.");
        // Once the end was reached play() does nothing until load() clears the flag.
        if (finished_) return;
        file = file_;
        range = range_;
        playing = stream_;
    }
    if (playing) {
        paused_ = false;
        playing->setPaused(false);
        return;
    }
    // The decoder and the output open without this player's lock: opening the output takes the
    // sound server's own lock, and no lock is held across another object's.
    media::DecodeOptions options;
    options.sampleRate = kRate;
    options.channels = kChannels;
    options.start = range.start;
    // A range from 60 to 90 s asks for 30 s; without an end the length stays unset.
    if (range.end) options.length = *range.end - range.start;
    auto feed = std::make_unique<MediaPlayerFeed>();
    std::string name = file->filename().string();
    if (!context_) throw Error("Could not play " + name + ": the sound server is not available");
    try {
        feed->decoder = media::AudioDecoder::open(*file, options);
    } catch (const media::MediaError& e) {
        if (e.kind() == media::MediaError::Kind::noAudio) throw Error(name + " has no audio track.");
        throw Error("Could not play " + name + ": " + e.reason());
    }
    std::shared_ptr<pulse::PlaybackStream> stream;
    try {
        stream = std::shared_ptr<pulse::PlaybackStream>(context_->play(kRate, kChannels, "Cantavo: " + name));
    } catch (const pulse::PulseError& e) {
        throw Error("Could not play " + name + ": " + e.description());
    }
    // A length of 0 is one the file does not give.
    const double length = feed->decoder->fileDuration();
    {
        // Stored only after both have opened: a throw above leaves the player as load() left it,
        // and play() can be tried again.
        std::lock_guard guard(lock_);
        stream_ = std::move(stream);
        feed_ = std::move(feed);
        if (std::isfinite(length) && length > 0) duration_ = length;
    }
    paused_ = false;
    // Started last, because run() picks up stream_ and feed_ at once.
    thread_ = std::thread([this] { run(); });
}

void MediaPlayer::pause() {
    std::shared_ptr<pulse::PlaybackStream> stream;
    {
        std::lock_guard guard(lock_);
        stream = stream_;
    }
    if (!stream || finished_) return;
    paused_ = true;
    stream->setPaused(true);
}

void MediaPlayer::run() {
    std::shared_ptr<pulse::PlaybackStream> stream;
    media::AudioDecoder* decoder = nullptr;
    std::string name;
    {
        std::lock_guard guard(lock_);
        stream = stream_;
        // The bare pointer holds for the whole run, since halt() joins this thread before it drops
        // feed_.
        decoder = feed_->decoder.get();
        name = file_ ? file_->filename().string() : std::string();
    }
    // A tenth of a second: 4800 frames, 9600 floats. stopping_ is looked at between such pieces.
    std::vector<float> buffer(static_cast<std::size_t>(kRate / 10) * kChannels);
    std::optional<std::string> failure;
    while (!stopping_) {
        std::size_t frames = 0;
        try {
            frames = decoder->read(buffer.data(), buffer.size() / kChannels);
        } catch (const media::MediaError& e) {
            failure = "Could not play " + name + ": " + e.reason();
            break;
        }
        if (frames == 0) {
            if (!stream->drain()) return;  // stopped or failed while the end played
            // Set after the drain, so the last samples have been played, and before the post, so
            // isFinished() is already true in onFinished.
            finished_ = true;
            postBack_.post([this] {
                if (onFinished) onFinished();
            });
            return;
        }
        if (!stream->write(buffer.data(), frames)) {
            if (!stopping_) failure = "Could not play " + name + ": the sound output stopped";
            break;
        }
    }
    if (failure) {
        std::string text = *failure;
        postBack_.post([this, text] {
            if (onError) onError(text);
        });
    }
}

}  // namespace cantavo
