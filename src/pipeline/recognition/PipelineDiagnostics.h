#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cantavo {

// The recognition stage's health over one interval of 2 s of input: how loud the input was, how
// much of it the voice detector took for speech and how sure it was, how long chunks waited for the
// recognition queue, how far the leveler turned the input down and whether the recognizer failed.
struct PipelineDiagnostics {
    static constexpr std::int64_t kIntervalSamples = 32'000;  // 2 s of input closes an interval

    std::int64_t samples = 0;                   // input samples received
    float peak = 0;                             // largest absolute raw sample, before leveling
    int vadWindows = 0;                         // voice-detector windows examined
    int speechWindows = 0;                      // windows at or above the speech threshold
    float maxSpeechProbability = 0;             // the highest speech probability of any window
    int asrErrors = 0;                          // times the recognizer session failed while taking audio
    std::optional<std::string> lastASRError{};  // the description of the last such failure
    double maxQueueDelayMs = 0;                 // longest wait between a chunk's push and its processing
    float minGain = 1;                          // smallest gain the leveler applied
    // Input dropped without being examined because recognition fell too far behind.
    std::int64_t skippedSamples = 0;

    // Counts one chunk of raw input and how long it waited, in milliseconds.
    void countInput(std::span<const float> raw, double queueDelayMs);
    // Counts one examined window.
    void countWindow(float probability, bool speech);
    // True once the interval holds 2 s of input.
    bool isComplete() const { return samples >= kIntervalSamples; }

    // "audio peak 0.412 · speech 63% · max VAD 0.99 · lag 12 ms", then " · leveled ×0.50" when the
    // leveler turned the input down, " · ASR errors 2: <last error>" when the recognizer failed and
    // " · skipped 3.2 s" when input was dropped.
    std::string summary() const;

    bool operator==(const PipelineDiagnostics&) const = default;
};

// Which intervals' summaries are logged: all while there is sound or a recognizer error; while the
// input is silent, the first quiet interval, then every `quietEvery`-th.
struct QuietLogThrottle {
    int quietEvery = 15;
    int quietIntervals = 0;  // quiet intervals in a row

    bool shouldLog(const PipelineDiagnostics& interval);
};

}  // namespace cantavo
