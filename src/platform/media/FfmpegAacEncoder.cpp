/*
 * Encodes interleaved float sound as AAC and writes it to an M4A file. writeFfmpegAac() pulls
 * samples from the reader in blocks of the encoder's frame size and passes them to Output, which
 * holds the encoder, the muxer and the open file. The order is fixed: open() writes the header,
 * encode() runs once per block and once more without samples to flush, then finish() writes the
 * trailer. An FFmpeg error is thrown as MediaError, and Output's destructor frees what had been
 * made by then.
 */
#include "platform/media/FfmpegParts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <string>
#include <vector>

#include "platform/media/AvText.h"

namespace cantavo::media {
namespace {

[[noreturn]] void cannotWrite(const std::string& reason) { throw MediaError(MediaError::Kind::cannotWrite, reason); }

// The output file and its encoder; frees everything it made.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool opened = false;

    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void open(const std::filesystem::path& path, const AacOptions& options) {
        const AVOutputFormat* m4a = av_guess_format("ipod", nullptr, nullptr);
        int r = avformat_alloc_output_context2(&format, m4a, nullptr, path.c_str());
        if (r < 0 || !format) cannotWrite("cannot make an M4A file: " + avText(r));
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) cannotWrite("no AAC encoder");
        codec = avcodec_alloc_context3(aac);
        if (!codec) cannotWrite("out of memory");
        // FFmpeg's own AAC encoder takes planar floats, one array per channel, so encode() splits
        // the interleaved input.
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = options.sampleRate;
        av_channel_layout_default(&codec->ch_layout, options.channels);
        codec->bit_rate = options.bitRate;
        // One tick is one sample, so a pts is simply the count of frames before it.
        codec->time_base = AVRational{1, options.sampleRate};
        // Has to be set before avcodec_open2(): M4A keeps the codec's set-up data in the file
        // header, not in the packets.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((r = avcodec_open2(codec, aac, nullptr)) < 0) cannotWrite("cannot start the AAC encoder: " + avText(r));
        stream = avformat_new_stream(format, nullptr);
        if (!stream) cannotWrite("out of memory");
        stream->time_base = codec->time_base;
        if ((r = avcodec_parameters_from_context(stream->codecpar, codec)) < 0) cannotWrite(avText(r));
        if ((r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) cannotWrite(avText(r));
        opened = true;
        // The muxer may change stream->time_base here, which is why encode() rescales each
        // packet's times.
        if ((r = avformat_write_header(format, nullptr)) < 0) cannotWrite(avText(r));
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) cannotWrite("out of memory");
    }

    // Encodes `frames` interleaved frames (none: the end of the sound) and writes what comes out.
    void encode(const float* samples, int frames, std::int64_t pts) {
        int r;
        if (samples) {
            // The encoder may still hold the last buffer, so drop our reference and get a new one.
            av_frame_unref(frame);
            frame->nb_samples = frames;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            if ((r = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout)) < 0) cannotWrite(avText(r));
            if ((r = av_frame_get_buffer(frame, 0)) < 0) cannotWrite(avText(r));
            const int channels = codec->ch_layout.nb_channels;
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<float*>(frame->data[c]);
                for (int i = 0; i < frames; ++i) plane[i] = samples[i * channels + c];
            }
            frame->pts = pts;
            r = avcodec_send_frame(codec, frame);
        } else {
            r = avcodec_send_frame(codec, nullptr);
        }
        if (r < 0) cannotWrite("cannot encode the sound: " + avText(r));
        while ((r = avcodec_receive_packet(codec, packet)) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) cannotWrite(avText(r));
        }
        // EAGAIN means the encoder wants more sound, EOF that the flush is complete; both end the
        // loop normally.
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) cannotWrite("cannot encode the sound: " + avText(r));
    }

    void finish() {
        int r = av_write_trailer(format);
        if (r < 0) cannotWrite(avText(r));
        opened = false;
        // Closing writes out what is still buffered, so a full disk may show only here.
        if ((r = avio_closep(&format->pb)) < 0) cannotWrite(avText(r));
    }
};

}  // namespace

void writeFfmpegAac(const FrameReader& read, const std::filesystem::path& file, const AacOptions& options) {
    Output out;
    out.open(file, options);
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    std::vector<float> buffer(static_cast<std::size_t>(frameSize * options.channels));
    std::int64_t pts = 0;
    for (;;) {
        // Fill whole encoder frames; only the last may be shorter.
        std::size_t got = 0;
        // The reader may return fewer frames than asked without being at its end; only 0 ends it.
        // 2500 frames at a frame size of 1024 go out as 1024, 1024 and 452, with pts 0, 1024 and
        // 2048.
        while (got < static_cast<std::size_t>(frameSize)) {
            std::size_t n = read(buffer.data() + got * static_cast<std::size_t>(options.channels),
                                 static_cast<std::size_t>(frameSize) - got);
            if (n == 0) break;
            got += n;
        }
        if (got == 0) break;
        out.encode(buffer.data(), static_cast<int>(got), pts);
        pts += static_cast<std::int64_t>(got);
    }
    // Gets the packets the encoder has held back; they must be written before the trailer.
    out.encode(nullptr, 0, pts);
    out.finish();
}

}  // namespace cantavo::media
