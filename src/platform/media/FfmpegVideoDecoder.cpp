#include "platform/media/FfmpegParts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

#include "platform/media/AvText.h"

namespace cantavo::media {
namespace {

// Moving ahead by more than this seeks rather than decoding every frame on the way.
constexpr double kLongestDecodeAhead = 2.0;
// The scaler's rows start on this many bytes.
constexpr int kRowAlign = 64;
// A frame due within this much of the position shows: a frame's time, read from its timestamp,
// can land a hair past the position that names it.
constexpr double kDueSlack = 0.001;

bool isRealSize(int width, int height) {
    return width > 0 && height > 0 && width <= VideoDecoder::kLargestSide && height <= VideoDecoder::kLargestSide;
}

// A movie open in FFmpeg and where its picture is.
struct FfmpegVideo {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* current = nullptr;  // the frame on screen, as decoded
    bool hasCurrent = false;
    double currentTime = 0;
    AVFrame* ahead = nullptr;  // the next frame after it, decoded but not yet due
    bool hasAhead = false;
    SwsContext* scaler = nullptr;
    double startTime = 0;
    bool drained = false;  // every packet read and the decoder emptied
    bool shownIsCurrent = false;  // `shown` holds the current frame's pixels
    VideoFrame shown;

    ~FfmpegVideo() {
        sws_freeContext(scaler);
        av_frame_free(&ahead);
        av_frame_free(&current);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double timeOf(const AVFrame* frame) const {
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = frame->pts;
        if (pts == AV_NOPTS_VALUE) return 0;
        return pts * av_q2d(stream->time_base) - startTime;
    }

    // The next decoded frame into `decoded`; false at the end of the file or when reading fails.
    bool decodeNext() {
        for (;;) {
            int r = avcodec_receive_frame(codec, decoded);
            if (r == 0) {
                if (isRealSize(decoded->width, decoded->height)) return true;
                av_frame_unref(decoded);
                continue;
            }
            if (r == AVERROR_EOF) {
                drained = true;
                return false;
            }
            if (r != AVERROR(EAGAIN)) return false;
            if (drained) return false;
            r = av_read_frame(format, packet);
            if (r < 0) {
                avcodec_send_packet(codec, nullptr);  // drain what the decoder holds
                drained = true;
                continue;
            }
            if (packet->stream_index == stream->index) {
                r = avcodec_send_packet(codec, packet);
                (void)r;  // a damaged packet is skipped
            }
            av_packet_unref(packet);
        }
    }

    void seek(double seconds) {
        const double target = std::max(0.0, seconds) + startTime;
        const auto ts = static_cast<std::int64_t>(std::floor(target / av_q2d(stream->time_base)));
        av_seek_frame(format, stream->index, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        av_frame_unref(ahead);
        av_frame_unref(current);
        hasAhead = false;
        hasCurrent = false;
        shownIsCurrent = false;
        drained = false;
    }

    bool convert(const AVFrame* frame) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr);
        if (!scaler) return false;
        // The scaler writes whole vectors: rows of an aligned stride, and room to spare after the
        // last, in a buffer of its own; the picture keeps the rows' pixels alone.
        const int rowBytes = frame->width * 4;
        const int stride = (rowBytes + kRowAlign - 1) / kRowAlign * kRowAlign;
        scratch.assign(static_cast<std::size_t>(stride) * (frame->height + 1) + kRowAlign, 0);
        std::uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height) {
            return false;
        }
        shown.width = frame->width;
        shown.height = frame->height;
        shown.pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
        for (int row = 0; row < frame->height; ++row) {
            std::memcpy(shown.pixels.data() + static_cast<std::size_t>(row) * frame->width,
                        scratch.data() + static_cast<std::size_t>(row) * stride, static_cast<std::size_t>(rowBytes));
        }
        for (auto& pixel : shown.pixels) pixel |= 0xff000000u;  // opaque, whatever the scaler left there
        shown.time = timeOf(frame);
        shownIsCurrent = true;
        return true;
    }
    std::vector<std::uint8_t> scratch;
};

std::unique_ptr<FfmpegVideo> openFile(const std::filesystem::path& file) {
    quietFfmpegLog();
    auto impl = std::make_unique<FfmpegVideo>();
    int r = avformat_open_input(&impl->format, file.c_str(), nullptr, nullptr);
    if (r < 0) throw MediaError(MediaError::Kind::cannotOpen, avText(r));
    r = avformat_find_stream_info(impl->format, nullptr);
    if (r < 0) throw MediaError(MediaError::Kind::cannotOpen, avText(r));

    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        AVStream* stream = impl->format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // an album cover, not a movie
        impl->stream = stream;
        break;
    }
    if (!impl->stream) throw MediaError(MediaError::Kind::noVideo, "no video track");
    const AVCodecParameters* parameters = impl->stream->codecpar;
    if (!isRealSize(parameters->width, parameters->height)) {
        throw MediaError(MediaError::Kind::cannotRead, "a picture of " + std::to_string(parameters->width) + "×" +
                                                           std::to_string(parameters->height));
    }
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) throw MediaError(MediaError::Kind::cannotRead, "no decoder for the video track");
    impl->codec = avcodec_alloc_context3(decoder);
    if (!impl->codec) throw MediaError(MediaError::Kind::cannotRead, "out of memory");
    r = avcodec_parameters_to_context(impl->codec, parameters);
    if (r >= 0) r = avcodec_open2(impl->codec, decoder, nullptr);
    if (r < 0) throw MediaError(MediaError::Kind::cannotRead, avText(r));

    impl->packet = av_packet_alloc();
    impl->decoded = av_frame_alloc();
    impl->ahead = av_frame_alloc();
    impl->current = av_frame_alloc();
    if (!impl->packet || !impl->decoded || !impl->ahead || !impl->current) throw MediaError(MediaError::Kind::cannotRead, "out of memory");
    if (impl->stream->start_time != AV_NOPTS_VALUE) {
        impl->startTime = impl->stream->start_time * av_q2d(impl->stream->time_base);
    }
    return impl;
}

class FfmpegVideoDecoder final : public VideoDecoder::Impl {
public:
    explicit FfmpegVideoDecoder(std::unique_ptr<FfmpegVideo> video) : video_(std::move(video)) {}

    int width() const override { return video_->stream->codecpar->width; }
    int height() const override { return video_->stream->codecpar->height; }
    double duration() const override {
        if (video_->format->duration > 0) return video_->format->duration / static_cast<double>(AV_TIME_BASE);
        return 0;
    }
    const VideoFrame* frameAt(double seconds) override {
        FfmpegVideo& d = *video_;
        if (d.hasCurrent && (seconds < d.currentTime || seconds > d.currentTime + kLongestDecodeAhead)) d.seek(seconds);
        if (!d.hasCurrent && !d.hasAhead && d.drained) d.seek(seconds);
        // Decoded frames become current while they are due; only the last one is converted.
        for (;;) {
            if (!d.hasAhead) {
                if (!d.decodeNext()) break;
                av_frame_move_ref(d.ahead, d.decoded);
                d.hasAhead = true;
            }
            const double aheadTime = d.timeOf(d.ahead);
            if (d.hasCurrent && aheadTime > seconds + kDueSlack) break;
            av_frame_unref(d.current);
            av_frame_move_ref(d.current, d.ahead);
            d.hasAhead = false;
            d.hasCurrent = true;
            d.currentTime = aheadTime;
            d.shownIsCurrent = false;
            if (aheadTime > seconds + kDueSlack) break;  // before the first frame: the first frame
        }
        if (!d.hasCurrent) return nullptr;
        if (!d.shownIsCurrent && !d.convert(d.current)) return nullptr;
        return &d.shown;
    }

private:
    std::unique_ptr<FfmpegVideo> video_;
};

}  // namespace

std::unique_ptr<VideoDecoder::Impl> openFfmpegVideo(const std::filesystem::path& file) {
    return std::make_unique<FfmpegVideoDecoder>(openFile(file));
}

}  // namespace cantavo::media
