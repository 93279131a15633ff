#pragma once
// Synthetic 16 kHz test signals, the same on every machine (no library random generators).
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

namespace cantavo::testing {

constexpr double kRate = 16'000;

inline std::size_t samplesOf(double seconds) { return static_cast<std::size_t>(std::llround(seconds * kRate)); }
// The peak amplitude of a sine whose bin reads `db` in the feedback detector (full-scale sine = 0 dB).
inline float amplitude(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Adds a sine of the given peak amplitude to `into`, from sample `from` for `count` samples
// (phase measured from sample 0).
inline void addSine(std::vector<float>& into, double hz, float peak, std::size_t from, std::size_t count,
                    double phase = 0) {
    if (into.size() < from + count) into.resize(from + count, 0.0f);
    for (std::size_t i = from; i < from + count; ++i) {
        into[i] +=
            peak * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate + phase));
    }
}

inline std::vector<float> sine(double hz, float peak, double seconds, double phase = 0) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    addSine(out, hz, peak, 0, out.size(), phase);
    return out;
}

// A small xorshift generator: uniform values in [-1, 1).
class Noise {
public:
    explicit Noise(std::uint32_t seed = 2463534242u) : state_(seed) {}
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ / 2147483648.0 - 1.0);
    }

private:
    std::uint32_t state_;
};

// Speech-like noise: low-pass coloured noise with a syllable envelope (4 per second) and a short
// pause every 1.5 s, at roughly `rms` root-mean-square amplitude while voiced.
inline void addSpeech(std::vector<float>& into, float rms, std::size_t from, std::size_t count,
                      std::uint32_t seed = 12345) {
    if (into.size() < from + count) into.resize(from + count, 0.0f);
    Noise noise(seed);
    float low = 0, lower = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        low = 0.6f * low + 0.4f * noise.next();
        lower = 0.9f * lower + 0.1f * noise.next();
        const double syllable = 0.35 + 0.65 * std::pow(std::sin(std::numbers::pi * 4 * t), 2);
        const double pause = std::fmod(t, 1.5) > 1.3 ? 0.1 : 1.0;
        const float voiced = (low * 1.8f + lower * 4.0f);
        into[from + i] += rms * 1.6f * static_cast<float>(syllable * pause) * voiced;
    }
}

inline std::vector<float> speech(float rms, double seconds, std::uint32_t seed = 12345) {
    std::vector<float> out;
    addSpeech(out, rms, 0, samplesOf(seconds), seed);
    return out;
}

// Frames of 800 samples, each a ±r square at 8 kHz whose root-mean-square level is exactly the
// frame's dB level: levels the sound check reads back unchanged.
inline std::vector<float> levelFrames(const std::vector<double>& frameDb) {
    std::vector<float> out;
    out.reserve(frameDb.size() * 800);
    for (double db : frameDb) {
        const float r = db <= -140 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
        for (int i = 0; i < 800; ++i) out.push_back(i % 2 == 0 ? r : -r);
    }
    return out;
}

// Calls feed with consecutive pieces of at most `chunk` samples.
inline void inChunks(std::span<const float> signal, std::size_t chunk,
                     const std::function<void(std::span<const float>)>& feed) {
    for (std::size_t i = 0; i < signal.size(); i += chunk) feed(signal.subspan(i, std::min(chunk, signal.size() - i)));
}

}  // namespace cantavo::testing
