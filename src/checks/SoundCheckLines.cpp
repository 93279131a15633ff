// The sound check's texts: its format code and the lines it gives the session log.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "checks/InputAlarm.h"
#include "checks/SoundCheck.h"
#include "checks/SoundCheckMath.h"

namespace cantavo {
namespace {

// The attribute lets the compiler check the arguments against the pattern. The result is cut at
// 127 characters, so this suits short numeric pieces; text of open length, such as a reason or
// format name, is joined as std::string instead.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
    char text[128];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string SoundCheck::formatName(const std::optional<StreamFormat>& format, int inputChannels) {
    const std::string channels = std::to_string(inputChannels) + "ch";
    if (!format) return "unknown-" + channels;
    // Converting a non-finite number to an integer is undefined, so such a rate is written as 0. A
    // fraction is cut off: 44,100.5 gives "44100".
    const double rate = std::isfinite(format->sampleRate) ? format->sampleRate : 0;
    return (format->isFloat ? "float" : "int") + std::to_string(format->bitsPerChannel) + "-" + channels + "-" +
           std::to_string(static_cast<long long>(rate));
}

std::string SoundCheck::logLine(const Minute& minute) {
    const SoundAssessment& a = minute.assessment;
    std::vector<std::string> parts;
    // The three numbers are rounded separately, so they need not add up: speech -43.4 and noise
    // -64.6 print as -43 and -65, with an SNR of 21.
    parts.push_back(format("speech %.0f dB, noise %.0f dB, SNR %.0f dB", static_cast<double>(a.speechDb),
                           static_cast<double>(a.noiseDb), static_cast<double>(a.snrDb())));
    // Shorter full-scale time is shown as well, without the overloaded mark. The limit lies a hair
    // below 50 ms, so a sum that rounding leaves just short of 50 still gets the mark.
    if (minute.fullScaleMs > 0) {
        parts.push_back("full scale " + InputAlarm::msText(minute.fullScaleMs) +
                        (minute.fullScaleMs >= kOverloadMs ? " (overloaded)" : ""));
    }
    if (minute.feedbackSeconds > 0) parts.push_back(format("feedback %.0f s", minute.feedbackSeconds));
    if (a.humHz) parts.push_back(std::to_string(*a.humHz) + " Hz hum");
    if (a.silentFirstInput) parts.push_back("input " + std::to_string(a.listenedInput) + " silent");
    std::string line = "Sound: " + std::string(rawValue(a.verdict)) + " · " + joined(parts, ", ");
    if (a.reason) line += " · " + *a.reason;
    return line;
}

std::string SoundCheck::feedbackLine(const FeedbackEvent& event) {
    return "Sound: feedback near " + SoundCheckMath::frequencyText(event.frequencyHz) +
           format(" for %.1f s, peak %.0f dB", event.durationSeconds, event.peakDb);
}

std::string SoundCheck::summaryLine(const SessionSummary& s) {
    // Speech and noise are kept as positive dB below full scale, so the caller passes the minus
    // sign: 24.3 gives "-24 dB". SNR passes an empty sign, and an absent value gives "?".
    auto db = [](const std::optional<double>& v, const char* sign) {
        return v ? sign + format("%.0f dB", *v) : std::string("?");
    };
    std::vector<std::string> parts;
    parts.push_back(std::to_string(s.minutes) + " min measured");
    parts.push_back("speech " + db(s.speechDown, "-"));
    parts.push_back("noise " + db(s.noiseDown, "-"));
    parts.push_back("SNR " + db(s.snrDb, "") + " (worst " + db(s.snrLowDb, "") + ")");
    parts.push_back("poor " + std::to_string(s.poorMinutes) + ", fair " + std::to_string(s.fairMinutes) +
                    ", no signal " + std::to_string(s.noSignalMinutes));
    // The test is on minutes with any full-scale time, so brief peaks in 3 of 42 minutes read
    // "overloaded 0 of 42 min (full-scale peaks in 3)".
    if (s.clipMinutes > 0) {
        parts.push_back("overloaded " + std::to_string(s.overloadMinutes) + " of " + std::to_string(s.minutes) +
                        " min (full-scale peaks in " + std::to_string(s.clipMinutes) + ")");
    }
    if (s.feedbackCount > 0) {
        parts.push_back("feedback " + std::to_string(s.feedbackCount) + (s.feedbackCount == 1 ? " time" : " times") +
                        ", " + format("%.0f s", s.feedbackSeconds));
    }
    if (s.humMinutes > 0) {
        parts.push_back("hum " + std::to_string(s.humMinutes) + " min" +
                        (s.humHz ? " (" + std::to_string(*s.humHz) + " Hz)" : ""));
    }
    if (s.silentFirstInputMinutes > 0) {
        parts.push_back("captions' input silent " + std::to_string(s.silentFirstInputMinutes) + " min");
    }
    if (s.inputFormat) parts.push_back("input " + *s.inputFormat);
    return "Sound summary: " + joined(parts, ", ");
}

std::optional<std::string> SoundCheck::describe(std::span<const float> peaks) {
    if (peaks.empty()) return std::nullopt;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // fmax gives the other operand for NaN, so NaN, zero and negative peaks all become 1e-7,
        // which is -140 dB. The upper limit keeps an infinite peak within what llround can
        // convert.
        const double level = std::clamp(20.0 * std::log10(std::fmax(peaks[i], 1e-7)), -140.0, 1000.0);
        // Rounding comes before the sign is chosen, so -0.3 dB reads "0" and not a zero with a
        // minus sign.
        const long long whole = std::llround(level);
        // The minus sign U+2212, as in the meters; no sign for 0 and above.
        const std::string number = whole < 0 ? "\u2212" + std::to_string(-whole) : std::to_string(whole);
        parts.push_back("In " + std::to_string(i + 1) + " " + number + " dBFS");
    }
    return joined(parts, ", ");
}

}  // namespace cantavo
