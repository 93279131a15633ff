#pragma once
#include <array>
#include <mutex>
#include <span>

namespace cantavo {

// The input level bars: the peak of every 800 samples (50 ms) of the captions audio, the latest
// 100 of them (5 s). The audio thread adds chunks; the view reads. Guarded by its own lock.
class AudioLevelMeter {
public:
    static constexpr int kBars = 100;
    static constexpr int kBarSamples = 800;

    struct Reading {
        std::array<float, kBars> bars{};  // oldest first, peaks from 0 to 1
        float currentPeak = 0;            // of the bar being filled
        int currentSamples = 0;
    };

    // Folds a chunk into the bars; samples that are not finite count as silence.
    void add(std::span<const float> samples);
    // 100 zero bars, no current peak or samples.
    void reset();
    Reading read() const;

private:
    mutable std::mutex lock_;
    Reading state_;
};

}  // namespace cantavo
