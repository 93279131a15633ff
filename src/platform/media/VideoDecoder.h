#pragma once
// Our layer over FFmpeg for the picture of a movie: the frame on screen at a position, as 32-bit
// RGB pixels, decoded forward from the last frame asked for and seeking only when the position
// jumps back or far ahead.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/media/AudioDecoder.h"

namespace cantavo::media {

struct VideoFrame {
    int width = 0;
    int height = 0;
    double time = 0;  // seconds into the file at which it shows
    // Rows top to bottom, `width` pixels each, every pixel one 32-bit 0xffRRGGBB in the machine's
    // byte order.
    std::vector<std::uint32_t> pixels;
};

class VideoDecoder {
public:
    // The largest picture decoded; a file that claims a larger one is refused.
    static constexpr int kLargestSide = 8192;

    // Opens the file's first video track. Throws MediaError: cannotOpen, noVideo (no video track,
    // or only a cover picture), cannotRead (no decoder, or a picture larger than kLargestSide).
    static std::unique_ptr<VideoDecoder> open(const std::filesystem::path& file);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int width() const;
    int height() const;
    // Seconds; 0 when the file does not say.
    double duration() const;

    // The frame on screen at `seconds`: the last one that starts at or before it (the first frame
    // before the first); none when the file has no frame to give. A damaged frame is skipped.
    const VideoFrame* frameAt(double seconds);

    struct Impl;

private:
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo::media
