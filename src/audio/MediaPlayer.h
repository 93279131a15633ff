#pragma once
// Plays the sound of a media file to the default output, over a range of it, and tells where it
// is. The picture of a movie is the player view's concern; this plays its sound.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/PlaybackRange.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"

namespace cantavo {

namespace pulse {
class Context;
class PlaybackStream;
}  // namespace pulse

// What a media-file source needs of a player.
class MediaPlayback {
public:
    virtual ~MediaPlayback() = default;
    virtual std::optional<std::filesystem::path> file() const = 0;
    virtual PlaybackRange range() const = 0;
    // The position in the media, in seconds.
    virtual double position() const = 0;
    virtual bool isPlaying() const = 0;
    // The file or the range played to its end.
    virtual bool isFinished() const = 0;
    // Stops what plays and takes another file and range, to play from the range's start; nothing
    // plays until play().
    virtual void load(const std::filesystem::path& file, const PlaybackRange& range) = 0;
    // Throws Error when the file cannot be played.
    virtual void play() = 0;
    virtual void pause() = 0;
};

class MediaPlayer : public MediaPlayback {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    // Without a sound server (none could be reached) nothing plays: play() says so.
    MediaPlayer(MainExecutor& executor, std::shared_ptr<pulse::Context> context);
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void load(const std::filesystem::path& file, const PlaybackRange& range) override;
    // Stops and forgets the file.
    void close();

    std::function<void()> onFinished;                 // main executor
    std::function<void(const std::string&)> onError;  // main executor

    std::optional<std::filesystem::path> file() const override;
    PlaybackRange range() const override;
    double position() const override;
    bool isPlaying() const override;
    bool isFinished() const override;
    void play() override;
    void pause() override;
    // The whole file's length in seconds once it began to play; none before, or when the file
    // does not say.
    std::optional<double> duration() const;

private:
    void run();
    void halt();

    std::shared_ptr<pulse::Context> context_;
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> file_;
    PlaybackRange range_;
    std::optional<double> duration_;
    std::shared_ptr<pulse::PlaybackStream> stream_;
    std::unique_ptr<class MediaPlayerFeed> feed_;
    std::thread thread_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopping_{false};
    PostBack postBack_;  // last: goes first, with whatever it posted that has not run
};

}  // namespace cantavo
