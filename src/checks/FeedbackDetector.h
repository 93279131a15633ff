#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/dsp/RealFft.h"

namespace cantavo {

// One completed howl, in seconds of session audio since the detector's first sample.
struct FeedbackEvent {
    double startSeconds = 0;     // start of the first window that held the tone
    double durationSeconds = 0;  // to the end of the last window that held it
    double frequencyHz = 0;      // mean frequency over those windows
    double peakDb = 0;           // highest level of the tone, dB relative to full scale
    bool operator==(const FeedbackEvent&) const = default;
};

// JSON form: {"startSeconds", "durationSeconds", "frequencyHz", "peakDb"}, all numbers. Reading
// throws nlohmann::json::exception when a key is missing or not a number.
void to_json(nlohmann::json& json, const FeedbackEvent& event);
void from_json(const nlohmann::json& json, FeedbackEvent& event);

namespace FeedbackMath {

// The one candidate feedback tone of a window.
struct Tone {
    float hz = 0;
    float db = 0;  // dB relative to full scale
    bool operator==(const Tone&) const = default;
};

// 20·log10(512): with the power scale below, a full-scale sine centred on a bin reads 0 dB.
inline constexpr float kFullScaleOffsetDb = 54.185402f;

// The level of a bin power (scaled as twice the plain DFT sum, squared) in dB relative to full
// scale: 10·log10(max(power, 1e-20)) − kFullScaleOffsetDb.
float decibels(float power);

// The periodic n-point Hann window: w[i] = 0.5 − 0.5·cos(2πi/n), w[0] = 0, no closing zero.
std::vector<float> hann(int n);

// The window's one narrow tone standing far above the rest of the spectrum with no half, double,
// triple or harmonic-series company, or none. `powers` holds the bin powers (bin k = k × 15.625 Hz);
// `nearFullScale` (a sample at 0.98 or more) skips the triple-frequency test, which clipping fools.
std::optional<Tone> tone(std::span<const float> powers, bool nearFullScale);

// Least-squares slope of values over times; 0 with fewer than two points or no spread in time.
float slope(std::span<const float> times, std::span<const float> values);

}  // namespace FeedbackMath

// Finds acoustic feedback (a microphone howling through its own loudspeaker) in 16 kHz mono audio.
//
// The audio is cut into 1,024-sample windows every 512 samples (64 ms windows, one every 32 ms),
// each window gives at most one tone, the tone is followed from window to window (within 8 Hz of
// its mean), and a tone held for 1.25 s without fading faster than 6 dB per second is a howl. The
// howl is in progress (current()) until three windows in a row lack its tone; it is then returned
// by add(). Windows overlap across calls exactly as within one, so the result does not depend on
// how the audio is chunked. Non-finite samples count as silence.
//
// Not thread-safe: its owner serialises the calls. Nothing is allocated per window.
class FeedbackDetector {
public:
    static constexpr int kWindow = 1024;
    static constexpr int kHop = 512;
    static constexpr int kBins = kWindow / 2;
    static constexpr double kSampleRate = 16'000;

    // The transform of one window into bin powers, with its setup and buffers made once.
    class Spectrum {
    public:
        Spectrum();
        // The kBins bin powers of a window of kWindow samples (Hann-windowed; scaled as twice the
        // plain DFT sum, squared). The span stays valid until the next call.
        std::span<const float> analyse(std::span<const float> samples);
        // The largest |x| of the last window analysed.
        float peak() const { return peak_; }

    private:
        RealFft fft_;
        std::vector<float> window_;
        std::vector<float> power_;
        float peak_ = 0;
    };

    FeedbackDetector();

    // Consumes the samples, analyses every window they complete, and gives the howls that ended
    // during these windows, in order (usually none).
    std::vector<FeedbackEvent> add(std::span<const float> samples);
    // The same, appending the howls that ended to `ended`.
    void add(std::span<const float> samples, std::vector<FeedbackEvent>& ended);

    // One window's step, for a window whose tone is already known: follows, opens or ends the run
    // and gives the howl that ended, if any. add() calls it for every window it analyses.
    std::optional<FeedbackEvent> step(std::optional<FeedbackMath::Tone> tone);

    // The declared howl in progress, refreshed at each window that continues it.
    const std::optional<FeedbackEvent>& current() const { return current_; }
    // Windows analysed so far (the index of the next window).
    std::int64_t windows() const { return block_; }

private:
    struct Run {
        std::int64_t startBlock = 0;
        std::int64_t lastBlock = 0;
        int matched = 0;
        double hzSum = 0;
        // Matched windows of the last 1.25 s: start times (seconds after the run's first window,
        // which keeps them exact however long the session) and levels.
        std::vector<float> times;
        std::vector<float> levels;
        float peakDb = -200;
        bool declared = false;
    };

    void open(const FeedbackMath::Tone& tone, std::int64_t b);
    void addTone(const FeedbackMath::Tone& tone, std::int64_t b);
    FeedbackEvent event() const;

    std::optional<FeedbackEvent> current_;
    Spectrum spectrum_;
    std::vector<float> pending_;  // kWindow slots; the first pendingCount_ hold samples
    int pendingCount_ = 0;
    std::int64_t block_ = 0;
    Run run_;
    bool runOpen_ = false;
};

}  // namespace cantavo
