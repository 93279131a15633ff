#pragma once
// The sound of a media file (MP3, MPEG-4 movie or audio, WAV), every audio track mixed, as 16 kHz
// mono 32-bit float samples, from a start time for a length of time. Opening and reading block:
// call them off the main executor (in a background step) when the file is large.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"

namespace cantavo {

namespace media {
class AudioDecoder;
}

class MediaAudioReader {
public:
    class ReadError : public Error {
    public:
        enum class Kind { noAudioTrack, cannotRead };
        // "<file name> has no audio track."
        static ReadError noAudioTrack(const std::filesystem::path& file);
        // "Could not read <file name>: <reason or "unknown error">"
        static ReadError cannotRead(const std::filesystem::path& file, std::optional<std::string> reason);

        Kind kind() const { return kind_; }
        const std::filesystem::path& file() const { return file_; }
        const std::optional<std::string>& reason() const { return reason_; }

    private:
        ReadError(Kind kind, std::filesystem::path file, std::optional<std::string> reason, std::string text)
            : Error(std::move(text)), kind_(kind), file_(std::move(file)), reason_(std::move(reason)) {}
        Kind kind_;
        std::filesystem::path file_;
        std::optional<std::string> reason_;
    };

    // From `start` seconds for `length` seconds (none: to the end); both taken in steps of 1/600 s.
    // Throws ReadError.
    explicit MediaAudioReader(const std::filesystem::path& file, double start = 0,
                              std::optional<double> length = std::nullopt);
    ~MediaAudioReader();
    MediaAudioReader(const MediaAudioReader&) = delete;
    MediaAudioReader& operator=(const MediaAudioReader&) = delete;

    // Seconds of the range to be read: the smaller of the length and the file's duration after
    // the start, at least 0.
    double duration() const { return duration_; }
    // Seconds of the whole file, as it gives them; 0 when it does not say.
    double fileDuration() const;

    // Sound that ends more than this before the length the file's own headers give is cut off.
    static constexpr double kCutTolerance = 1.0;

    // The next n samples (fewer for the last piece); none when nothing is left. When reading fails,
    // the samples decoded before the failure come first; the call after them throws
    // ReadError(cannotRead). Sound that stops well short of the length the file's headers give
    // (a file cut off part way) is such a failure.
    std::optional<std::vector<float>> next(std::size_t n);
    // The same into `out` (resized to what was read); false when nothing is left.
    bool next(std::size_t n, std::vector<float>& out);

private:
    std::filesystem::path file_;
    std::unique_ptr<media::AudioDecoder> decoder_;
    double duration_ = 0;
    std::int64_t delivered_ = 0;  // samples given so far
    std::optional<std::string> failure_;
};

}  // namespace cantavo
