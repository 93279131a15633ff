#pragma once
// Our layer over FFmpeg for reading the sound of a media file: every audio track decoded, mixed
// together and converted to 32-bit float at a chosen rate and channel count, from a start time for
// a length of time.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/Error.h"

namespace cantavo::media {

class MediaError : public Error {
public:
    enum class Kind {
        cannotOpen,   // the file is missing or is not a media file
        noAudio,      // the file has no audio track
        noVideo,      // the file has no video track
        cannotRead,   // decoding could not start, or failed on the way
        cannotWrite,  // encoding or writing a file failed
    };
    MediaError(Kind kind, std::string reason) : Error(reason), kind_(kind), reason_(std::move(reason)) {}
    Kind kind() const { return kind_; }
    // What went wrong, in the library's words ("No such file or directory").
    const std::string& reason() const { return reason_; }

private:
    Kind kind_;
    std::string reason_;
};

struct DecodeOptions {
    int sampleRate = 16000;
    int channels = 1;
    double start = 0;              // seconds into the file
    std::optional<double> length;  // seconds; none: to the end of the file
};

class AudioDecoder {
public:
    // Opens the file and its audio decoders. Throws MediaError, also when no audio track has a
    // header of real audio (a sample rate from 1 to 768 kHz, 1 to 64 channels, blocks of at most
    // 1 MiB).
    // A plain 16-bit PCM WAV file already at the rate and channel count asked for is read as it is;
    // anything else through FFmpeg.
    static std::unique_ptr<AudioDecoder> open(const std::filesystem::path& file, const DecodeOptions& options);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The file's length in seconds (0 when the file does not say).
    double fileDuration() const;
    // Whether that length is only guessed from the bit rate and the file's size (an MP3 without a
    // frame count, say), rather than read from the file's own index or headers.
    bool durationGuessed() const;
    // The length of the range to be read: the smaller of the length asked for and the file's length
    // after the start; never below 0.
    double rangeDuration() const;
    int sampleRate() const;
    int channels() const;

    // Up to `frames` frames, interleaved, into `out`; 0 at the end of the range. When reading fails,
    // the frames decoded before the failure are given first; then the call throws
    // MediaError(cannotRead), and so does every later call. Running out of memory is such a failure.
    std::size_t read(float* out, std::size_t frames);

    struct Impl;

private:
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo::media
