#pragma once
// The one way from a device's raw buffers to what the captions hear, shared by every capture
// source: samples that are not finite (NaN, infinity) become 0, the chosen channel is picked (or
// every channel mixed), the rate is converted to 16 kHz and the result is cut into chunks of
// 1,600 samples.
//
// Made for one device format. push() runs on the capture thread and allocates nothing once it has
// seen the largest buffer the device sends.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/InputChoice.h"

namespace cantavo {

namespace media {
class Resampler;
}

class CaptureStage {
public:
    // What one buffer gave.
    struct Pushed {
        bool sound = false;               // a sample of any channel was not 0
        std::size_t samples = 0;          // 16 kHz samples made (in chunks or waiting for one)
        std::size_t soundingSamples = 0;  // of those, samples that are not 0
    };

    // Throws Error when the rate cannot be converted to 16 kHz.
    CaptureStage(double deviceRate, int channels);
    ~CaptureStage();
    CaptureStage(const CaptureStage&) = delete;
    CaptureStage& operator=(const CaptureStage&) = delete;

    double deviceRate() const { return rate_; }
    int channels() const { return channels_; }

    // Set before the first push; each is called during push(), on the capture thread.
    std::function<void(const AudioBuffer&)> onInput;     // every buffer, all channels (non-finite as 0)
    std::function<void(const AudioBuffer&)> onSelected;  // the picked channel or the mix, at the device rate
    AudioChunkHandler onChunk;                           // every whole 16 kHz chunk

    // Hands on `frames` interleaved frames of the device's channels; `choice` names the channel
    // (one past the device's channels counts as the first).
    Pushed push(const float* interleaved, std::size_t frames, const InputChoice& choice);
    // Hands on the samples still short of a chunk, as a last, shorter chunk (the end of a file).
    void flush();
    // Drops the samples short of a chunk (after a jump in the input).
    void reset();

private:
    double rate_;
    int channels_;
    std::unique_ptr<media::Resampler> resampler_;
    std::vector<std::vector<float>> planes_;
    std::vector<const float*> pointers_;
    std::vector<float> selected_;
    std::vector<float> converted_;
    ChunkAssembler assembler_;
};

}  // namespace cantavo
