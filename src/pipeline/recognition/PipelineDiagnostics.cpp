/*
 * Gathers the input and voice-detector figures of an interval, writes them as one log line and
 * decides whether that line is worth logging. The counting methods only add or raise a maximum, so
 * each interval has to start from a fresh struct. The throttle works the other way: its count of
 * quiet intervals must survive from one interval to the next.
 */
#include "pipeline/recognition/PipelineDiagnostics.h"

#include <algorithm>
#include <cmath>

#include "core/Text.h"

namespace cantavo {

void PipelineDiagnostics::countInput(std::span<const float> raw, double queueDelayMs) {
    samples += static_cast<std::int64_t>(raw.size());
    for (float x : raw) peak = std::max(peak, std::fabs(x));
    maxQueueDelayMs = std::max(maxQueueDelayMs, queueDelayMs);
}

void PipelineDiagnostics::countWindow(float probability, bool speech) {
    ++vadWindows;
    if (speech) ++speechWindows;
    maxSpeechProbability = std::max(maxSpeechProbability, probability);
}

std::string PipelineDiagnostics::summary() const {
    const char* separator = " \u00B7 ";
    // Integer division rounds down, so 2 speech windows of 3 give 66; an interval without windows
    // gives 0.
    const int percent = vadWindows > 0 ? speechWindows * 100 / vadWindows : 0;
    std::string out = text::format("audio peak %.3f", static_cast<double>(peak));
    out += separator + text::format("speech %d%%", percent);
    out += separator + text::format("max VAD %.2f", static_cast<double>(maxSpeechProbability));
    out += separator + text::format("lag %.0f ms", maxQueueDelayMs);
    // A gain of 0.995 or more would print as 1.00, so it is left out.
    if (minGain < 0.995f) out += separator + text::format("leveled \u00D7%.2f", static_cast<double>(minGain));
    if (asrErrors > 0) {
        out += separator + text::format("ASR errors %d: ", asrErrors) + lastASRError.value_or("?");
    }
    if (skippedSamples > 0) {
        out += separator + text::format("skipped %.1f s", static_cast<double>(skippedSamples) / 16'000.0);
    }
    return out;
}

bool QuietLogThrottle::shouldLog(const PipelineDiagnostics& interval) {
    const bool quiet = interval.peak < 0.001f && interval.asrErrors == 0;
    if (!quiet) {
        quietIntervals = 0;
        return true;
    }
    ++quietIntervals;
    // With quietEvery at 15, the quiet intervals 1, 15, 30 and so on are logged.
    return quietIntervals == 1 || quietIntervals % quietEvery == 0;
}

}  // namespace cantavo
