/*
 * Forwards to the Impl that the FFmpeg backend opens; an exception from opening leaves open()
 * before a VideoDecoder exists.
 */
#include "platform/media/VideoDecoder.h"

#include "platform/media/MediaBackend.h"

namespace cantavo::media {

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::filesystem::path& file) {
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(ffmpegBackend().openVideo(file)));
}

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::width() const { return impl_->width(); }
int VideoDecoder::height() const { return impl_->height(); }
double VideoDecoder::duration() const { return impl_->duration(); }
const VideoFrame* VideoDecoder::frameAt(double seconds) { return impl_->frameAt(seconds); }

}  // namespace cantavo::media
