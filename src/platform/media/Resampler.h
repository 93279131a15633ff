#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace cantavo::media {

class ResamplerBackend;

// Converts one channel of 32-bit float samples from one rate to another, a buffer at a time, with
// the same converter FFmpeg uses. Made once per stream; process() allocates nothing once `out` has
// room for what it receives.
class Resampler {
public:
    Resampler(int inRate, int outRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int inRate() const { return inRate_; }
    int outRate() const { return outRate_; }
    // The most samples process() can add for `frames` input samples.
    std::size_t maxOutput(std::size_t frames) const;
    // Appends the converted samples to `out`.
    void process(const float* in, std::size_t frames, std::vector<float>& out);

private:
    int inRate_;
    int outRate_;
    std::unique_ptr<ResamplerBackend> backend_;  // none for the same rate
};

}  // namespace cantavo::media
