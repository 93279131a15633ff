#pragma once
// Our layer over the PulseAudio client API (also served by PipeWire): the sound server's input
// devices (sources), its defaults, change notices, record streams and playback streams.
//
// Every connection runs its own event thread. Handlers given to record streams and change watches
// are called on that thread with the connection locked: they must do little (copy, tag, hand on)
// and must never call back into the Context, whose calls wait for that same thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Signal.h"
#include "core/Time.h"

namespace cantavo::pulse {

class PulseError : public Error {
public:
    using Error::Error;
};

// The sample format a device works in.
struct SampleFormat {
    bool isFloat = false;
    int bitsPerSample = 0;
    std::uint32_t rate = 0;
    int channels = 0;
    bool operator==(const SampleFormat&) const = default;
};

// A source's volume: one raw value per channel (kNormalVolume = 100 %).
struct SourceVolume {
    static constexpr std::uint32_t kNormalVolume = 0x10000U;
    bool decibel = false;  // the volume has a meaning in decibels
    std::vector<std::uint32_t> channels;

    // A raw volume in dB (-inf at 0), and as a scalar (1.0 at 100 %).
    static double toDecibels(std::uint32_t volume);
    static double toScalar(std::uint32_t volume);
};

struct SourceInfo {
    std::uint32_t index = 0;  // the server's number for the source (changes when it reappears)
    std::string name;         // persistent identifier
    std::string description;  // the name people see
    bool isMonitor = false;   // the monitor of an output, not an input
    std::string bus;          // device.bus property ("usb", "pci", "bluetooth" ...), may be empty
    std::string formFactor;   // device.form_factor property ("webcam", "headset" ...), may be empty
    SampleFormat format;
    SourceVolume volume;
};

struct ServerDefaults {
    std::string source;  // empty when the server names none
    std::string sink;
};

class RecordStream;
class PlaybackStream;

// One connection to the sound server. All calls may be made from any thread except the
// connection's own event thread; each waits at most a few seconds and never hangs on a server
// that went away.
class Context {
public:
    // Connects to `server` (a server address such as "unix:/run/user/1000/pulse/native"), or to the
    // one the environment names when none is given. Never starts a server. Throws PulseError.
    static std::shared_ptr<Context> connect(const std::optional<std::string>& server = std::nullopt,
                                            Seconds timeout = Seconds(3));
    // The process's connection to the default server, made on first use and made again when it
    // was lost. Throws PulseError when no server answers.
    static std::shared_ptr<Context> shared();

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool isConnected() const;

    // Every source, monitors included, in the server's order. Throws PulseError.
    std::vector<SourceInfo> sources();
    std::optional<SourceInfo> source(std::uint32_t index);
    std::optional<SourceInfo> source(const std::string& name);
    ServerDefaults defaults();
    // The monitor source of an output (sink), if the sink exists.
    std::optional<std::string> monitorOfSink(const std::string& sink);

    // Calls `changed` on the event thread whenever a source appears, goes or changes, or the
    // server's defaults change. Disconnect (or drop) the Connection to stop.
    [[nodiscard]] Connection watchSources(std::function<void()> changed);

    struct RecordSpec {
        std::string source;       // empty: the server's default source
        std::uint32_t rate = 0;   // 0: the source's own rate
        int channels = 0;         // 0: the source's own channels, in its own order
        Seconds fragment = Seconds(0.02);
        std::string name = "Cantavo input";
    };
    // Interleaved 32-bit float frames, on the event thread.
    using DataHandler = std::function<void(const float* interleaved, std::size_t frames, int channels)>;
    // The stream ended by itself, on the event thread, with the reason: "the device was
    // disconnected", "the sound server stopped", or the server's own words.
    using EndHandler = std::function<void(const std::string& reason)>;
    // Opens a record stream that stays on its device (it ends when the device goes, rather than
    // moving to another one). Throws PulseError when it cannot be opened.
    std::unique_ptr<RecordStream> record(const RecordSpec& spec, DataHandler data, EndHandler ended);

    // Opens a playback stream of interleaved 32-bit float frames on the default output.
    std::unique_ptr<PlaybackStream> play(std::uint32_t rate, int channels, const std::string& name);

    struct State;

private:
    explicit Context(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class RecordStream {
public:
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // Disconnects; when it returns no handler runs any more. Safe to call more than once.
    void stop();
    const std::string& sourceName() const;
    std::uint32_t rate() const;
    int channels() const;

    struct Impl;
    explicit RecordStream(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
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
