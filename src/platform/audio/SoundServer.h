#pragma once
// The sound server as capture sees it: its input devices (sources), its defaults, change notices
// and record streams. PulseAudio (PulseAudio.h) is the backend the application uses; tests may give
// a scripted one.
//
// Handlers given to record streams and change watches are called on the server's own thread: they
// must do little (copy, tag, hand on) and must never call back into the server, whose calls may
// wait for that same thread.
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

namespace cantavo::sound {

// The sound server could not be reached or refused a request.
class ServerError : public Error {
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
    SampleFormat format;      // what the server delivers, which may differ from the device
    // The format the device itself sends, when the server tells it (an ALSA device's properties);
    // PipeWire, for one, delivers every source as 32-bit float whatever the device sends.
    std::optional<SampleFormat> deviceFormat;
    SourceVolume volume;
};

struct ServerDefaults {
    std::string source;  // empty when the server names none
    std::string sink;
};

class RecordStream {
public:
    virtual ~RecordStream() = default;
    // Disconnects; when it returns no handler runs any more. Safe to call more than once.
    virtual void stop() = 0;
    virtual const std::string& sourceName() const = 0;
    virtual std::uint32_t rate() const = 0;
    virtual int channels() const = 0;
};

// One connection to a sound server. Calls may be made from any thread except the server's own;
// each waits at most a few seconds and never hangs on a server that went away.
class SoundServer {
public:
    virtual ~SoundServer() = default;

    virtual bool isConnected() const = 0;

    // Every source, monitors included, in the server's order. Throws ServerError.
    virtual std::vector<SourceInfo> sources() = 0;
    virtual std::optional<SourceInfo> source(std::uint32_t index) = 0;
    virtual std::optional<SourceInfo> source(const std::string& name) = 0;
    virtual ServerDefaults defaults() = 0;
    // The monitor source of an output (sink), if the sink exists.
    virtual std::optional<std::string> monitorOfSink(const std::string& sink) = 0;

    // Calls `changed` on the server's thread whenever a source appears, goes or changes, or the
    // server's defaults change. Disconnect (or drop) the Connection to stop.
    [[nodiscard]] virtual Connection watchSources(std::function<void()> changed) = 0;

    struct RecordSpec {
        std::string source;      // empty: the server's default source
        std::uint32_t rate = 0;  // 0: the source's own rate
        int channels = 0;        // 0: the source's own channels, in its own order
        Seconds fragment = Seconds(0.02);
        std::string name = "Cantavo input";
    };
    // Interleaved 32-bit float frames, on the server's thread.
    using DataHandler = std::function<void(const float* interleaved, std::size_t frames, int channels)>;
    // The stream ended by itself, on the server's thread, with the reason: "the device was
    // disconnected", "the sound server stopped", or the server's own words.
    using EndHandler = std::function<void(const std::string& reason)>;
    // Opens a record stream that stays on its device (it ends when the device goes, rather than
    // moving to another one). Throws ServerError when it cannot be opened.
    virtual std::unique_ptr<RecordStream> record(const RecordSpec& spec, DataHandler data, EndHandler ended) = 0;
};

}  // namespace cantavo::sound
