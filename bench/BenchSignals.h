#pragma once
// One minute of 16 kHz test audio for the sound benchmarks: speech-like noise with pauses, a
// 2.5 kHz howl for 8 s and a stretch of quiet 50 Hz hum, the same on every run.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace bench {

inline std::vector<float> minuteOfSound() {
    constexpr int kRate = 16'000;
    std::vector<float> out(60 * kRate);
    std::uint32_t state = 2463534242u;
    auto noise = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state / 2147483648.0 - 1.0);
    };
    float low = 0, lower = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        low = 0.6f * low + 0.4f * noise();
        lower = 0.9f * lower + 0.1f * noise();
        const double syllable = 0.35 + 0.65 * std::pow(std::sin(std::numbers::pi * 4 * t), 2);
        const bool talking = t < 40 || t >= 50;
        const double pause = std::fmod(t, 1.5) > 1.3 ? 0.1 : 1.0;
        float x = talking ? 0.08f * static_cast<float>(syllable * pause) * (low * 1.8f + lower * 4.0f) : 0.0f;
        x += 0.002f * static_cast<float>(std::sin(2 * std::numbers::pi * 50 * t));
        if (t >= 20 && t < 28) x += 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 2500 * t));
        out[i] = x;
    }
    return out;
}

}  // namespace bench
