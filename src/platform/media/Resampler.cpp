/*
 * Hands one channel of samples to an FFmpeg converter, or copies them unchanged when both rates
 * are equal; a null backend_ marks that second case throughout.
 */
#include "platform/media/Resampler.h"

#include "platform/media/MediaBackend.h"

namespace cantavo::media {

// The same rate needs no converter, nor FFmpeg.
Resampler::Resampler(int inRate, int outRate)
    : inRate_(inRate), outRate_(outRate),
      backend_(inRate == outRate ? nullptr : ffmpegBackend().makeResampler(inRate, outRate)) {}

Resampler::~Resampler() = default;

std::size_t Resampler::maxOutput(std::size_t frames) const { return backend_ ? backend_->maxOutput(frames) : frames; }

void Resampler::process(const float* in, std::size_t frames, std::vector<float>& out) {
    if (!backend_) {
        // Added after whatever `out` already holds, as maxOutput() counts it.
        out.insert(out.end(), in, in + frames);
        return;
    }
    backend_->process(in, frames, out);
}

}  // namespace cantavo::media
