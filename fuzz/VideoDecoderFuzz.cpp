// Movies as the media player's picture reads them: FFmpeg's demuxers and video decoders behind our
// decoder, converted to RGB at a few positions, forward, back and far ahead.
#include "FuzzTarget.h"
#include "platform/media/VideoDecoder.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFile("movie", fuzz::bytesOf(data, size));
    try {
        auto decoder = media::VideoDecoder::open(file);
        for (double at : {0.0, 0.5, 0.2, 9.0, 1.0}) {
            const media::VideoFrame* frame = decoder->frameAt(at);
            if (!frame) continue;
            if (frame->width <= 0 || frame->height <= 0 || frame->width > media::VideoDecoder::kLargestSide ||
                frame->height > media::VideoDecoder::kLargestSide) {
                fuzz::broken("a picture outside the sizes decoded");
            }
            if (frame->pixels.size() != static_cast<std::size_t>(frame->width) * frame->height) {
                fuzz::broken("pixels that do not fill the picture");
            }
        }
    } catch (const media::MediaError&) {}
    return 0;
}
