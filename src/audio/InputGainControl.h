#pragma once
// The report of an input device's own gain control for the session log ("Input gain control: "):
// for the main control (element 0) and each channel (element n + 1 for channel n), whether it has
// one, whether it can be set, and its value in decibels or as a scalar.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/InputChoice.h"
#include "core/Error.h"

namespace cantavo {

namespace sound {
class SoundServer;
}

namespace InputGainControl {

class QueryError : public Error {
public:
    explicit QueryError(int code) : Error("gain control query failed (" + std::to_string(code) + ")"), status(code) {}
    int status;
};

enum class Property { decibels, scalar };

// Answers questions about one device's gain controls; the two questions throw QueryError.
class Reader {
public:
    virtual ~Reader() = default;
    virtual bool has(Property property, std::uint32_t element) const = 0;
    virtual bool isSettable(Property property, std::uint32_t element) const = 0;
    virtual float value(Property property, std::uint32_t element) const = 0;
};

struct State {
    enum class Kind { none, failed, readable };
    enum class ValueKind { decibels, scalar, unreadable };
    Kind kind = Kind::none;
    int status = 0;  // failed: the query's status; readable and unreadable: the value query's status
    ValueKind valueKind = ValueKind::decibels;
    float value = 0;
    bool settable = false;

    static State none() { return {}; }
    static State failed(int status) { return {Kind::failed, status, ValueKind::decibels, 0, false}; }
    static State decibels(float db, bool settable) { return {Kind::readable, 0, ValueKind::decibels, db, settable}; }
    static State scalar(float v, bool settable) { return {Kind::readable, 0, ValueKind::scalar, v, settable}; }
    static State unreadable(int status, bool settable) {
        return {Kind::readable, status, ValueKind::unreadable, 0, settable};
    }
    bool operator==(const State&) const = default;
};

// "none", "error <status>", "settable, +3.0 dB", "read only, scalar 0.75",
// "settable, value unreadable (error <status>)".
std::string text(const State& state);
State state(const Reader& reader, std::uint32_t element);
// "Input gain control: <device>, All inputs mixed: master: <text of element 0>", or for a channel
// "Input gain control: <device>, Input <n + 1>: <text of element n + 1> (master: <text of element 0>)".
std::string logLine(const Reader& reader, const std::string& device, const InputChoice& input);

// Reads the sound server's volume of one input: always settable, in decibels when the device's
// volume has a decibel meaning, else as a scalar (1.0 at 100 %). Element 0 is the loudest channel.
class PulseReader : public Reader {
public:
    // Reads the volume once; with no such source every element has no control.
    PulseReader(std::shared_ptr<sound::SoundServer> server, std::uint32_t sourceIndex);
    bool has(Property property, std::uint32_t element) const override;
    bool isSettable(Property property, std::uint32_t element) const override;
    float value(Property property, std::uint32_t element) const override;

private:
    std::optional<std::uint32_t> volume(std::uint32_t element) const;
    bool found_ = false;
    bool decibel_ = false;
    std::vector<std::uint32_t> channels_;
};

}  // namespace InputGainControl
}  // namespace cantavo
