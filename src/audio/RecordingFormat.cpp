/*
 * Turns a recording's rate and a device's format into the texts for the log, the display and usage
 * data.
 */
#include "audio/RecordingFormat.h"

#include <cmath>
#include <cstdio>

namespace cantavo {

namespace {
std::string whole(double value) {
    char text[32];
    // Rounds to the nearest whole number: 44099.6 gives "44100".
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}
}  // namespace

std::string RecordingFormat::description() const { return "32-bit float mono " + whole(sampleRate()) + " Hz"; }

std::string RecordingFormat::displayName() const {
    return "32-bit float \u00b7 mono \u00b7 " + (isSpeech() ? std::string("16 kHz") : kilohertz(sampleRate()));
}

std::string RecordingFormat::code() const { return "float32-1ch-" + whole(sampleRate()); }

std::string RecordingFormat::describe(const std::optional<StreamFormat>& format, int inputChannels) {
    if (!format) return "unknown, " + std::to_string(inputChannels) + " ch";
    // The channel count is the caller's, not the one in the format.
    return std::to_string(format->bitsPerChannel) + "-bit " + (format->isFloat ? "float" : "integer") + ", " +
           std::to_string(inputChannels) + " ch, " + whole(format->sampleRate) + " Hz";
}

std::string RecordingFormat::kilohertz(double rate) {
    double k = rate / 1000.0;
    // 48000 leaves no remainder and is shown whole; 44100 leaves 100 and gets a decimal.
    if (std::fmod(rate, 1000.0) == 0) return whole(k) + " kHz";
    char text[32];
    // One decimal only: 11025 shows as "11.0 kHz".
    std::snprintf(text, sizeof text, "%.1f kHz", k);
    return text;
}

}  // namespace cantavo
