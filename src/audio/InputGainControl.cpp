/*
 * Describes an input's volume control as one line of log text. logLine() asks state() about the
 * chosen channel and about the master; state() queries a reader and turns its failures into
 * values, and text() words the result. PulseReader answers those queries from volumes it takes
 * once, when it is built, so later changes at the server do not show in it.
 */
#include "audio/InputGainControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/audio/SoundServer.h"

namespace cantavo::InputGainControl {

std::string text(const State& s) {
    switch (s.kind) {
        case State::Kind::none: return "none";
        case State::Kind::failed: return "error " + std::to_string(s.status);
        case State::Kind::readable: break;
    }
    std::string out = s.settable ? "settable, " : "read only, ";
    char number[48];
    switch (s.valueKind) {
        case State::ValueKind::decibels: {
            std::snprintf(number, sizeof number, "%.1f", std::fabs(static_cast<double>(s.value)));
            std::string magnitude = number;
            // A value such as -0.04 rounds to 0.0 and gets no sign.
            if (magnitude == "0.0") return out + "0.0 dB";
            return out + (s.value < 0 ? "\u2212" : "+") + magnitude + " dB";
        }
        case State::ValueKind::scalar:
            std::snprintf(number, sizeof number, "scalar %.2f", static_cast<double>(s.value));
            return out + number;
        case State::ValueKind::unreadable: return out + "value unreadable (error " + std::to_string(s.status) + ")";
    }
    return out;
}

// Prefers decibels and falls back to the scalar. A failure to learn whether the control can be set
// ends in failed; a failure to read the value afterwards still keeps the settable answer.
// Exceptions without a status are recorded as -1.
State state(const Reader& reader, std::uint32_t element) {
    Property property;
    if (reader.has(Property::decibels, element)) {
        property = Property::decibels;
    } else if (reader.has(Property::scalar, element)) {
        property = Property::scalar;
    } else {
        return State::none();
    }
    bool settable = false;
    try {
        settable = reader.isSettable(property, element);
    } catch (const QueryError& e) {
        return State::failed(e.status);
    } catch (...) {
        return State::failed(-1);
    }
    try {
        float v = reader.value(property, element);
        return property == Property::decibels ? State::decibels(v, settable) : State::scalar(v, settable);
    } catch (const QueryError& e) {
        return State::unreadable(e.status, settable);
    } catch (...) {
        return State::unreadable(-1, settable);
    }
}

std::string logLine(const Reader& reader, const std::string& device, const InputChoice& input) {
    std::string master = text(state(reader, 0));
    std::string line = "Input gain control: " + device + ", " + input.label() + ": ";
    if (input.isMix()) return line + "master: " + master;
    // Element 0 is the master, so channel 0 is element 1.
    auto element = static_cast<std::uint32_t>(*input.channel() + 1);
    return line + text(state(reader, element)) + " (master: " + master + ")";
}

PulseReader::PulseReader(std::shared_ptr<sound::SoundServer> server, std::uint32_t sourceIndex) {
    if (!server) return;
    try {
        if (auto info = server->source(sourceIndex)) {
            found_ = true;
            decibel_ = info->volume.decibel;
            channels_ = info->volume.channels;
        }
    } catch (const Error&) {
        found_ = false;
    }
}

std::optional<std::uint32_t> PulseReader::volume(std::uint32_t element) const {
    if (!found_ || channels_.empty()) return std::nullopt;
    // The master stands for the loudest channel: volumes of 30000 and 50000 give 50000.
    if (element == 0) return *std::max_element(channels_.begin(), channels_.end());
    // Element 0 has returned already, so the unsigned subtraction cannot wrap round.
    if (element - 1 < channels_.size()) return channels_[element - 1];
    return std::nullopt;
}

bool PulseReader::has(Property property, std::uint32_t element) const {
    auto v = volume(element);
    if (!v) return false;
    // A muted input has no decibel value; it reads as the scalar 0.
    return property == Property::decibels ? decibel_ && *v > 0 : true;
}

bool PulseReader::isSettable(Property, std::uint32_t element) const {
    // state() turns this into failed with status -1.
    if (!volume(element)) throw QueryError(-1);
    return true;
}

float PulseReader::value(Property property, std::uint32_t element) const {
    auto v = volume(element);
    if (!v) throw QueryError(-1);
    if (property == Property::decibels) {
        double db = sound::SourceVolume::toDecibels(*v);
        // A result that is not finite is reported as an error, which state() records as
        // unreadable, instead of reaching the log text as a number.
        if (!std::isfinite(db)) throw QueryError(-1);
        return static_cast<float>(db);
    }
    return static_cast<float>(sound::SourceVolume::toScalar(*v));
}

}  // namespace cantavo::InputGainControl
