/*
 * Turns a device's interleaved buffers into 16 kHz mono chunks. A push splits the buffer into one
 * plane per channel, shows the planes to onInput, picks or averages them into one signal, shows
 * that to onSelected, then resamples it and feeds the assembler, which calls onChunk whenever a
 * chunk fills. The working vectors are members, so their capacity carries over from one push to
 * the next.
 */
#include "audio/CaptureStage.h"

#include <algorithm>
#include <cmath>

#include "core/Check.h"
#include "platform/media/Resampler.h"

namespace cantavo {

namespace {
constexpr std::size_t kReservedFrames = 16384;
}

CaptureStage::CaptureStage(double deviceRate, int channels)
    : rate_(deviceRate),
      channels_(channels),
      resampler_(std::make_unique<media::Resampler>(static_cast<int>(std::lround(deviceRate)), kAudioSampleRate)) {
    CANTAVO_VERIFY(channels > 0);
    planes_.assign(static_cast<std::size_t>(channels), {});
    for (auto& plane : planes_) plane.reserve(kReservedFrames);
    pointers_.assign(static_cast<std::size_t>(channels), nullptr);
    selected_.reserve(kReservedFrames);
    converted_.reserve(kReservedFrames);
}

// Defined here because the header only declares the resampler's class, and the unique_ptr needs
// the complete type to delete it.
CaptureStage::~CaptureStage() = default;

CaptureStage::Pushed CaptureStage::push(const float* interleaved, std::size_t frames, const InputChoice& choice) {
    Pushed pushed;
    if (frames == 0) return pushed;
    const auto ch = static_cast<std::size_t>(channels_);
    // Not finite becomes 0 first, so that one bad sample spoils nothing around it.
    for (std::size_t c = 0; c < ch; ++c) {
        auto& plane = planes_[c];
        plane.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float x = interleaved[i * ch + c];
            if (!std::isfinite(x)) x = 0;
            pushed.sound = pushed.sound || x != 0;
            plane[i] = x;
        }
        // Taken after the resize, which may move the plane's storage when a buffer outgrows the
        // reserved frames.
        pointers_[c] = plane.data();
    }
    if (onInput) onInput(AudioBuffer{pointers_.data(), channels_, frames, rate_});

    selected_.resize(frames);
    if (choice.isMix()) {
        // Averaging keeps the mix in the range of its channels: 0.5 and 0.25 give 0.375.
        const float scale = 1.0f / static_cast<float>(ch);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < ch; ++c) sum += planes_[c][i];
            selected_[i] = sum * scale;
        }
    } else {
        auto c = static_cast<std::size_t>(*choice.channel());
        const auto& plane = planes_[c < ch ? c : 0];
        std::copy(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(frames), selected_.begin());
    }
    if (onSelected) {
        const float* one = selected_.data();
        onSelected(AudioBuffer{&one, 1, frames, rate_});
    }

    converted_.clear();
    resampler_->process(selected_.data(), frames, converted_);
    pushed.samples = converted_.size();
    for (float x : converted_) pushed.soundingSamples += x != 0 ? 1 : 0;
    // One push may complete no chunk or several; the remainder waits for the next push or flush().
    assembler_.push(converted_.data(), converted_.size(), [this](std::span<const float> chunk) {
        if (onChunk) onChunk(chunk);
    });
    return pushed;
}

void CaptureStage::flush() {
    assembler_.flush([this](std::span<const float> chunk) {
        if (onChunk) onChunk(chunk);
    });
}

void CaptureStage::reset() { assembler_.clear(); }

}  // namespace cantavo
