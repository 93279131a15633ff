/*
 * Keeps a sliding window of peaks: a bar fills across calls, whatever the chunk size, and when
 * full pushes out the oldest one.
 */
#include "audio/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>

namespace cantavo {

void AudioLevelMeter::add(std::span<const float> samples) {
    std::lock_guard lock(lock_);
    for (float x : samples) {
        // Without the finite check an infinite sample would show as a full-height bar.
        float a = std::isfinite(x) ? std::min(std::fabs(x), 1.0f) : 0.0f;
        state_.currentPeak = std::max(state_.currentPeak, a);
        if (++state_.currentSamples == kBarSamples) {
            std::move(state_.bars.begin() + 1, state_.bars.end(), state_.bars.begin());
            state_.bars.back() = state_.currentPeak;
            state_.currentPeak = 0;
            state_.currentSamples = 0;
        }
    }
}

void AudioLevelMeter::reset() {
    std::lock_guard lock(lock_);
    state_ = Reading{};
}

AudioLevelMeter::Reading AudioLevelMeter::read() const {
    std::lock_guard lock(lock_);
    return state_;
}

}  // namespace cantavo
