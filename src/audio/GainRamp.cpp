/*
 * Applies a gain that changes linearly from sample to sample, so that a level change makes no
 * step.
 */
#include "audio/GainRamp.h"

#include <algorithm>
#include <cmath>

namespace cantavo {

std::vector<float> rampGain(std::span<const float> samples, float from, float to) {
    if (from == 1.0f && to == 1.0f) return std::vector<float>(samples.begin(), samples.end());
    std::vector<float> out(samples.size());
    const std::size_t n = samples.size();
    const float step = to - from;
    for (std::size_t i = 0; i < n; ++i) {
        // Four samples from 1 to 2 get 1.25, 1.5, 1.75 and 2; the last takes `to` itself, free of
        // rounding error.
        float factor = i + 1 == n ? to : from + step * static_cast<float>(i + 1) / static_cast<float>(n);
        float x = samples[i];
        if (!std::isfinite(x)) x = 0;
        out[i] = std::clamp(x * factor, -1.0f, 1.0f);
    }
    return out;
}

}  // namespace cantavo
