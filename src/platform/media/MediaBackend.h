#pragma once
// The media layer's FFmpeg side is a module of its own (libcantavo_media_ffmpeg.so, beside the
// executable), loaded the first time a file is decoded through FFmpeg, a rate converted or a file
// encoded. FFmpeg's libraries bring about eighty more with them (video codecs, network protocols,
// subtitle renderers): a process that never needs them, a replay of a plain WAV file or the
// application before its first media file, does not hold them.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/media/AacEncoder.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoDecoder.h"

namespace cantavo::media {

// What reads a file for an AudioDecoder: FFmpeg's decoders, or the plain WAV reader.
struct AudioDecoder::Impl {
    virtual ~Impl() = default;
    virtual double fileDuration() const = 0;
    virtual bool durationGuessed() const = 0;
    virtual double rangeDuration() const = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual std::size_t read(float* out, std::size_t frames) = 0;
};

// What gives the pictures of a movie for a VideoDecoder: FFmpeg's decoders.
struct VideoDecoder::Impl {
    virtual ~Impl() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double duration() const = 0;
    virtual const VideoFrame* frameAt(double seconds) = 0;
};

class ResamplerBackend {
public:
    virtual ~ResamplerBackend() = default;
    virtual std::size_t maxOutput(std::size_t frames) const = 0;
    virtual void process(const float* in, std::size_t frames, std::vector<float>& out) = 0;
};

// Up to `frames` interleaved frames into `out`; 0 at the end.
using FrameReader = std::function<std::size_t(float* out, std::size_t frames)>;

// The module's one object, for the life of the process.
class MediaBackend {
public:
    // Throws MediaError as AudioDecoder::open does.
    virtual std::unique_ptr<AudioDecoder::Impl> openDecoder(const std::filesystem::path& file,
                                                            const DecodeOptions& options) = 0;
    // Throws MediaError as VideoDecoder::open does.
    virtual std::unique_ptr<VideoDecoder::Impl> openVideo(const std::filesystem::path& file) = 0;
    // Throws Error when FFmpeg cannot convert between the rates.
    virtual std::unique_ptr<ResamplerBackend> makeResampler(int inRate, int outRate) = 0;
    // Encodes what `read` gives as AAC in an M4A file at `file`; throws MediaError(cannotWrite)
    // and leaves `file` for the caller to remove.
    virtual void writeAac(const FrameReader& read, const std::filesystem::path& file, const AacOptions& options) = 0;

protected:
    ~MediaBackend() = default;
};

// The loaded module's backend. Throws MediaError(cannotRead) when the module cannot be loaded.
MediaBackend& ffmpegBackend();

}  // namespace cantavo::media

// The module's entry, looked up by name.
extern "C" cantavo::media::MediaBackend* cantavo_media_backend();
