#pragma once
// Our layer over the PulseAudio client API (also served by PipeWire): the sound server of
// SoundServer.h, and playback streams.
//
// Every connection runs its own event thread. Handlers given to record streams and change watches
// are called on that thread with the connection locked: they must do little (copy, tag, hand on)
// and must never call back into the Context, whose calls wait for that same thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/SoundServer.h"

namespace cantavo::pulse {

using PulseError = sound::ServerError;
using sound::RecordStream;
using sound::SampleFormat;
using sound::ServerDefaults;
using sound::SourceInfo;
using sound::SourceVolume;

class PlaybackStream;

// One connection to the sound server. All calls may be made from any thread except the
// connection's own event thread; each waits at most a few seconds and never hangs on a server
// that went away.
class Context : public sound::SoundServer {
public:
    // Connects to `server` (a server address such as "unix:/run/user/1000/pulse/native"), or to the
    // one the environment names when none is given. Never starts a server. Throws PulseError.
    static std::shared_ptr<Context> connect(const std::optional<std::string>& server = std::nullopt,
                                            Seconds timeout = Seconds(3));
    // The application's connection to the default server, made on first use and made again when it
    // was lost. For the application's edge only: everything else is given its server. Throws
    // PulseError when no server answers.
    static std::shared_ptr<Context> shared();

    ~Context() override;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool isConnected() const override;
    std::vector<SourceInfo> sources() override;
    std::optional<SourceInfo> source(std::uint32_t index) override;
    std::optional<SourceInfo> source(const std::string& name) override;
    ServerDefaults defaults() override;
    std::optional<std::string> monitorOfSink(const std::string& sink) override;
    [[nodiscard]] Connection watchSources(std::function<void()> changed) override;
    std::unique_ptr<RecordStream> record(const RecordSpec& spec, DataHandler data, EndHandler ended) override;

    // Opens a playback stream of interleaved 32-bit float frames on the default output.
    std::unique_ptr<PlaybackStream> play(std::uint32_t rate, int channels, const std::string& name);

    struct State;

private:
    explicit Context(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class PlaybackStream {
public:
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // Writes every frame, waiting while the server's buffer is full (or the stream is paused).
    // False when the stream failed or stop() was called.
    bool write(const float* interleaved, std::size_t frames);
    void setPaused(bool paused);
    // Drops what is buffered and not yet played.
    void flush();
    // Waits until everything written was played. False when the stream failed or was stopped.
    bool drain();
    // How much of what was written has been played.
    Seconds playedTime() const;
    bool failed() const;
    // Wakes a waiting writer and closes the stream.
    void stop();

    struct Impl;
    explicit PlaybackStream(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo::pulse
