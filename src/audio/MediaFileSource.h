#pragma once
// A media file as a capture source: the player plays it to the output while this source reads the
// same file and delivers its chunks in step with the playing position, on the main executor. The
// file's sound (decoded at 16 kHz) goes through the capture stage like a device's.
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/AudioSource.h"
#include "audio/CaptureStage.h"
#include "audio/MediaAudioReader.h"
#include "audio/MediaPlayer.h"
#include "audio/MediaTimeline.h"
#include "core/MainExecutor.h"
#include "core/Task.h"

namespace cantavo {

class MediaFileSource : public AudioSource {
public:
    static constexpr double kTick = 0.05;  // how often the playing position is followed
    static constexpr double kJump = 1.5;   // a position this far from the audio read is a seek

    MediaFileSource(std::shared_ptr<MediaPlayback> player, std::shared_ptr<MediaTimeline> timeline,
                    MainExecutor& executor);
    ~MediaFileSource() override;
    MediaFileSource(const MediaFileSource&) = delete;
    MediaFileSource& operator=(const MediaFileSource&) = delete;

    std::shared_ptr<MediaPlayback> player;
    std::shared_ptr<MediaTimeline> timeline;
    // Reading the file failed while it played (main executor). No chunk follows.
    std::function<void(const Error&)> onError;
    // Play on when the player stops before the end (an unattended playlist).
    bool resumeWhenStopped = false;

    // Opens the player's file over its range, starts the player and the feeding. Throws
    // MediaAudioReader::ReadError, or Error when the file cannot be played.
    void start(AudioChunkHandler onChunk) override;
    void stop() override;
    bool isFeeding() const;

private:
    Task<void> feed();
    void deliverUpTo(std::int64_t target, bool& ended);

    MainExecutor& executor_;
    AudioChunkHandler onChunk_;
    std::unique_ptr<MediaAudioReader> reader_;
    std::filesystem::path reading_;  // the file the reader reads
    TaskHandle<void> feeding_;
    PlaybackRange range_;
    std::int64_t delivered_ = 0;  // samples delivered since the range start (after the last seek)
    double base_ = 0;             // the media time `delivered_` counts from
    std::vector<float> read_;
    CaptureStage stage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cantavo
