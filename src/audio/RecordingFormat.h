#pragma once
#include <optional>
#include <string>

#include "audio/StreamFormat.h"

namespace cantavo {

// The format of a session recording: always 32-bit float mono, either at 16 kHz (`speech`, the
// audio the captions hear) or at the device's own rate (`studio`).
class RecordingFormat {
public:
    static constexpr double kSpeechRate = 16000;

    static RecordingFormat speech() { return RecordingFormat(0); }
    static RecordingFormat studio(double sampleRate) { return RecordingFormat(sampleRate); }

    bool isSpeech() const { return studioRate_ <= 0; }
    // The rate the file is written at.
    double sampleRate() const { return isSpeech() ? kSpeechRate : studioRate_; }

    // The log text: "32-bit float mono 16000 Hz".
    std::string description() const;
    // The display text: "32-bit float · mono · 16 kHz".
    std::string displayName() const;
    // The code for usage data: "float32-1ch-16000".
    std::string code() const;

    // "<bits>-bit float|integer, <n> ch, <rate> Hz"; "unknown, <n> ch" with no format.
    static std::string describe(const std::optional<StreamFormat>& format, int inputChannels);
    // "48 kHz", or "44.1 kHz" for a rate that is not a whole number of kHz.
    static std::string kilohertz(double rate);

    bool operator==(const RecordingFormat&) const = default;

private:
    explicit RecordingFormat(double studioRate) : studioRate_(studioRate) {}
    double studioRate_;
};

}  // namespace cantavo
