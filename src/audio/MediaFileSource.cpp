/*
 * Feeds a media file's sound to the chunk handler in step with the player's position. start opens
 * a reader over the player's range and spawns feed, which wakes every tick, works out how many
 * samples should have been delivered by now and has deliverUpTo read up to that point through the
 * stage. base_ and delivered_ together mark the place reached, so a jump or a new file must reset
 * both along with the reader and the stage.
 */
#include "audio/MediaFileSource.h"

#include <cmath>

#include "core/Check.h"

namespace cantavo {

MediaFileSource::MediaFileSource(std::shared_ptr<MediaPlayback> p, std::shared_ptr<MediaTimeline> t,
                                 MainExecutor& executor)
    : player(std::move(p)), timeline(std::move(t)), executor_(executor), stage_(kAudioSampleRate, 1) {
    read_.reserve(kChunkSamples);
    // Goes through onChunk_ at each call, so clearing that in stop silences the stage.
    stage_.onChunk = [this](std::span<const float> chunk) {
        if (onChunk_) onChunk_(chunk);
    };
}

MediaFileSource::~MediaFileSource() {
    stop();
    *alive_ = false;
}

void MediaFileSource::start(AudioChunkHandler onChunk) {
    CANTAVO_ASSERT_ON(executor_);
    if (!player) throw Error("No media player.");
    auto file = player->file();
    if (!file) throw Error("No media file is loaded.");
    range_ = player->range();
    std::optional<double> length;
    if (range_.end) length = *range_.end - range_.start;
    // Opening can throw, so it comes before the handler is stored and playback begins.
    reader_ = std::make_unique<MediaAudioReader>(*file, range_.start, length);
    reading_ = *file;
    onChunk_ = std::move(onChunk);
    stage_.reset();
    delivered_ = 0;
    base_ = range_.start;
    if (!player->isPlaying()) player->play();
    feeding_ = spawn(executor_, feed());
}

void MediaFileSource::stop() {
    CANTAVO_ASSERT_ON(executor_);
    if (feeding_.valid()) feeding_.cancel();
    feeding_ = TaskHandle<void>();
    onChunk_ = nullptr;
    reader_.reset();
    if (player && player->isPlaying()) player->pause();
}

bool MediaFileSource::isFeeding() const { return feeding_.valid() && !feeding_.isDone(); }

void MediaFileSource::deliverUpTo(std::int64_t target, bool& ended) {
    // Delivers whole chunks only; a remainder smaller than a chunk waits for a later tick.
    while (!ended && delivered_ + static_cast<std::int64_t>(kChunkSamples) <= target) {
        if (!reader_->next(kChunkSamples, read_)) {
            ended = true;
            stage_.flush();  // the last, shorter piece
            return;
        }
        delivered_ += static_cast<std::int64_t>(read_.size());
        stage_.push(read_.data(), read_.size(), InputChoice::input(0));
    }
}

Task<void> MediaFileSource::feed() {
    // The coroutine may resume after the source is destroyed, so this local is tested after each
    // sleep before any member is touched.
    std::weak_ptr<bool> alive = alive_;
    bool ended = false;
    try {
        while (!ended) {
            co_await sleepFor(Seconds(kTick));
            if (auto a = alive.lock(); !a || !*a || !reader_) co_return;
            double position = player->position();
            // Counted from base_: at position 12.5 s with a base of 10 s and 16 kHz, the target is
            // 40000 samples.
            auto target = static_cast<std::int64_t>(std::llround((position - base_) * kAudioSampleRate));
            double gap = static_cast<double>(target - delivered_) / kAudioSampleRate;
            // Another file in the player (the operator chose one) is read from where it plays, however
            // near that is to where the last file was.
            const auto file = player->file();
            const bool another = file && *file != reading_;
            if (another) range_ = player->range();
            // A large gap at a finished player is not a jump but sound still to be handed on, so
            // it must not restart the reader.
            if (another || (std::fabs(gap) > kJump && !player->isFinished())) {
                // The player jumped: read on from its new position.
                std::optional<double> length;
                if (range_.end) length = std::max(0.0, *range_.end - position);
                if (!file) throw Error("No media file is loaded.");
                reader_ = std::make_unique<MediaAudioReader>(*file, position, length);
                reading_ = *file;
                stage_.reset();
                base_ = position;
                delivered_ = 0;
                // The old target was relative to the previous base; zero means this tick delivers
                // nothing from the new position unless the player has finished.
                target = 0;
                if (timeline) timeline->mark(position);
            }
            if (player->isFinished()) {
                // The end played: hand on the rest, the last piece too.
                deliverUpTo(INT64_MAX, ended);
                co_return;
            }
            deliverUpTo(target, ended);
            if (!ended && resumeWhenStopped && !player->isPlaying()) player->play();
        }
    } catch (const CancellationError&) {
        co_return;
    } catch (const Error& e) {
        // The source may be gone by the time an error is handled, so the flag is tested again
        // before the reader is dropped and onError is called.
        if (auto a = alive.lock(); a && *a) {
            reader_.reset();
            if (onError) onError(e);
        }
    }
}

}  // namespace cantavo
