#pragma once
// What every capture source delivers: chunks of 16 kHz mono 32-bit float samples.
//
// Live capture delivers chunks of exactly 1,600 samples (100 ms), the length replay uses. A chunk
// handed to a handler is valid only during the call: copy what you keep. Samples that are not
// finite (NaN, infinity) from a device are delivered as 0.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cantavo {

constexpr int kAudioSampleRate = 16000;
constexpr std::size_t kChunkSamples = 1600;

using AudioChunkHandler = std::function<void(std::span<const float>)>;

// One buffer as the device delivered it: non-interleaved float channels at the device's rate.
// Valid only during the call that hands it on.
struct AudioBuffer {
    const float* const* channels = nullptr;
    int channelCount = 0;
    std::size_t frames = 0;
    double sampleRate = 0;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Starts capture and calls `onChunk` with every chunk on the source's delivery thread until
    // stop(). Throws Error (whose description the operator sees) when the input cannot be opened.
    virtual void start(AudioChunkHandler onChunk) = 0;
    // Stops capture; no chunk is delivered after it returns. Never throws.
    virtual void stop() = 0;

    // Capture ended by itself (the device went away, the sound server stopped): called once, on the
    // main executor, with the text to show. No chunk follows.
    std::function<void(const std::string&)> onEnded;
};

// Collects samples into whole chunks without allocating once it is made.
class ChunkAssembler {
public:
    explicit ChunkAssembler(std::size_t chunk = kChunkSamples) : chunk_(chunk) { pending_.reserve(chunk); }
    template <class Handler>
    void push(const float* samples, std::size_t count, Handler&& handler) {
        while (count > 0) {
            std::size_t take = std::min(count, chunk_ - pending_.size());
            pending_.insert(pending_.end(), samples, samples + take);
            samples += take;
            count -= take;
            if (pending_.size() == chunk_) {
                handler(std::span<const float>(pending_));
                pending_.clear();
            }
        }
    }
    // Hands on what is waiting as a shorter chunk, when anything is.
    template <class Handler>
    void flush(Handler&& handler) {
        if (pending_.empty()) return;
        handler(std::span<const float>(pending_));
        pending_.clear();
    }
    void clear() { pending_.clear(); }

private:
    std::size_t chunk_;
    std::vector<float> pending_;
};

}  // namespace cantavo
