/*
 * Decodes the audio tracks of a file through FFmpeg, converts each to the wanted rate and channels
 * and mixes them. openFile() sets up a decoder per usable track, the frame count of the range and
 * the seek. Then read() drives the rest: when an unfinished track has nothing buffered, it has
 * pump() send one packet to its decoder, and receive() and convert() add the frames to that
 * track's buffer. At the end of the file drain() empties decoders and resamplers. A failure while
 * reading is stored in FfmpegFile, and read() throws it once the buffered sound has been given.
 */
#include "platform/media/FfmpegParts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/Numbers.h"
#include "platform/media/AvText.h"

namespace cantavo::media {

namespace {

// What real audio uses. A header outside these is refused when the file is opened: set-up costs and
// buffers grow with the rate and the size of a block, and a hostile header can ask for gigabytes.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;
constexpr int kMostChannels = 64;
constexpr int kLargestBlock = 1 << 20;
// The most sound one decoded frame may hold; real codecs use well under a second.
constexpr int kLongestFrameSeconds = 60;

bool isRealRate(int rate) { return rate >= kLowestRate && rate <= kHighestRate; }
bool isRealChannelCount(int channels) { return channels >= 1 && channels <= kMostChannels; }

// Why a track's header is not one of real audio; nothing when it is. A rate or channel count the
// header leaves at 0 is not known yet: the decoded frames are checked instead.
std::optional<std::string> unrealHeader(const AVCodecParameters& p) {
    if (p.sample_rate != 0 && !isRealRate(p.sample_rate))
        return "a sample rate of " + std::to_string(p.sample_rate) + " Hz";
    if (p.ch_layout.nb_channels != 0 && !isRealChannelCount(p.ch_layout.nb_channels))
        return std::to_string(p.ch_layout.nb_channels) + " channels";
    if (p.block_align < 0 || p.block_align > kLargestBlock)
        return "blocks of " + std::to_string(p.block_align) + " bytes";
    return std::nullopt;
}

// Decoded frames of one track, converted and waiting to be mixed.
struct Track {
    // Owned by the format context, not by the track. The codec, resampler and layout below are
    // freed by ~FfmpegFile(), since a Track has no destructor of its own.
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout inLayout{};  // as the frames give it, to notice a change
    int inRate = 0;
    int inFormat = -1;
    std::vector<float> data;  // interleaved frames [begin, end)
    // Both count frames, not floats: frame i starts at data[i * channels]. read() moves begin,
    // convert() and flushResampler() move end, and makeRoom() shifts both.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool done = false;      // decoder and resampler drained
    bool trimming = false;  // still dropping what lies before the start
    std::int64_t inputSamples = 0;

    std::size_t buffered() const { return end - begin; }
};

// A file open in FFmpeg, its audio tracks and where reading is.
struct FfmpegFile {
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<Track> tracks;
    int rate = 16000;
    int channels = 1;
    AVChannelLayout outLayout{};
    double start = 0;
    std::optional<double> length;
    std::int64_t remaining = -1;  // frames left in the range; -1: to the end
    double fileDuration = 0;
    bool durationGuessed = false;
    bool failed = false;
    std::string failure;

    // Also runs when openFile() throws halfway, so members may still be null. The input is closed
    // last because that frees the streams the tracks point to.
    ~FfmpegFile() {
        for (auto& t : tracks) {
            swr_free(&t.resampler);
            avcodec_free_context(&t.codec);
            av_channel_layout_uninit(&t.inLayout);
        }
        av_channel_layout_uninit(&outLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (format) avformat_close_input(&format);
    }

    // Keeps the reason before throwing, because pumpOrStop() swallows the exception and read()
    // needs the reason again later.
    [[noreturn]] void fail(const std::string& reason) {
        failed = true;
        failure = reason;
        throw MediaError(MediaError::Kind::cannotRead, reason);
    }

    // Makes space for `frames` more after end, first by moving the waiting frames over those
    // already read, then by growing. With begin 3000, end 4000 and space for 4200, asking for 500
    // moves 1000 frames to the front, and the 1500 then fit. The data may move, so pointers into
    // it must be taken afterwards.
    void makeRoom(Track& t, std::size_t frames) {
        const std::size_t ch = static_cast<std::size_t>(channels);
        if (t.begin > 0 && (t.end + frames) * ch > t.data.size()) {
            std::memmove(t.data.data(), t.data.data() + t.begin * ch, t.buffered() * ch * sizeof(float));
            t.end -= t.begin;
            t.begin = 0;
        }
        if ((t.end + frames) * ch > t.data.size()) t.data.resize((t.end + frames) * ch);
    }

    // Makes the resampler for the track's first frame and again whenever the rate, format or
    // layout changes mid-stream. The old one is flushed first, or the last samples before the
    // change would be lost; while trimming it has been fed nothing.
    void prepareResampler(Track& t, const AVFrame& f) {
        bool same = t.resampler && t.inRate == f.sample_rate && t.inFormat == f.format &&
                    av_channel_layout_compare(&t.inLayout, &f.ch_layout) == 0;
        if (same) return;
        if (t.resampler && !t.trimming) flushResampler(t);  // the sound it still holds
        swr_free(&t.resampler);
        av_channel_layout_uninit(&t.inLayout);
        if (av_channel_layout_copy(&t.inLayout, &f.ch_layout) < 0) fail("out of memory");
        // A stream that names no layout (plain WAV files often do not) gets the usual one for its
        // channel count; the frames' own layout is kept above to compare the next frame with.
        AVChannelLayout layout{};
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, f.ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&layout, &f.ch_layout) < 0) {
            fail("out of memory");
        }
        if (!isRealRate(f.sample_rate) || !isRealChannelCount(f.ch_layout.nb_channels)) {
            fail("the audio has a sample rate of " + std::to_string(f.sample_rate) + " Hz and " +
                 std::to_string(f.ch_layout.nb_channels) + " channels");
        }
        t.inRate = f.sample_rate;
        t.inFormat = f.format;
        int r = swr_alloc_set_opts2(&t.resampler, &outLayout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                    static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (r < 0 || swr_init(t.resampler) < 0) fail("cannot convert the audio: " + avText(r));
    }

    // Seconds from the start of the track. A stream may begin at a timestamp above 0, so its start
    // time is taken off: with a time base of 1/90000, pts 270000 and start 90000 give 2 s.
    double frameTime(const Track& t, const AVFrame& f) const {
        std::int64_t pts = f.best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return static_cast<double>(t.inputSamples) / std::max(1, f.sample_rate);
        std::int64_t origin = t.stream->start_time == AV_NOPTS_VALUE ? 0 : t.stream->start_time;
        return (static_cast<double>(pts) - static_cast<double>(origin)) * av_q2d(t.stream->time_base);
    }

    void convert(Track& t, AVFrame& f) {
        prepareResampler(t, f);
        int n = f.nb_samples;
        const std::uint8_t* planes[AV_NUM_DATA_POINTERS * 4];
        const int planeCount =
            av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f.format)) ? f.ch_layout.nb_channels : 1;
        // The list has a fixed number of places. Packed sound needs one at any channel count,
        // planar sound one per channel.
        if (planeCount > static_cast<int>(std::size(planes))) fail("too many channels");
        for (int p = 0; p < planeCount; ++p) planes[p] = f.extended_data[p];
        double t0 = frameTime(t, f);
        t.inputSamples += n;
        if (t.trimming) {
            // Samples of this frame that lie before the start. For a start of 10 s and a frame of
            // 1024 samples at 9.984 s and 48 kHz, 0.016 * 48000 gives 768 to drop and 256 to keep.
            // A frame at or after the start gives 0 or less and is kept whole.
            const auto drop = wholeNumber<std::int64_t>(std::round((start - t0) * f.sample_rate));
            if (!drop || *drop >= n) return;  // all before the start (or a start no file reaches)
            if (*drop > 0) {
                int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f.format));
                // Packed sound has all the channels of a sample side by side, so stereo 16-bit
                // moves on 4 bytes per sample; planar 16-bit moves 2 in each plane.
                int step = planeCount == 1 ? bytes * f.ch_layout.nb_channels : bytes;
                for (int p = 0; p < planeCount; ++p) planes[p] += *drop * step;
                n -= static_cast<int>(*drop);
            }
            t.trimming = false;
        }
        if (n > t.inRate * kLongestFrameSeconds) fail("a block of the audio is longer than a minute");
        int room = swr_get_out_samples(t.resampler, n);
        if (room < 0) fail("cannot convert the audio");
        makeRoom(t, static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(t.data.data() + t.end * static_cast<std::size_t>(channels));
        int got = swr_convert(t.resampler, &out, room, planes, n);
        if (got < 0) fail("cannot convert the audio: " + avText(got));
        t.end += static_cast<std::size_t>(got);
    }

    // Takes frames until the decoder wants another packet or, after the drain, has no more.
    // Emptying it each time leaves room for the next packet.
    void receive(Track& t) {
        while (true) {
            int r = avcodec_receive_frame(t.codec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r == AVERROR_INVALIDDATA) continue;  // a damaged frame is left out, as players do
            if (r < 0) fail(avText(r));
            convert(t, *frame);
            av_frame_unref(frame);
        }
    }

    void flushResampler(Track& t) {
        while (true) {
            // At least 256, so that an estimate of 0 still leaves room for output.
            int room = std::max(swr_get_out_samples(t.resampler, 0), 256);
            makeRoom(t, static_cast<std::size_t>(room));
            auto* out = reinterpret_cast<std::uint8_t*>(t.data.data() + t.end * static_cast<std::size_t>(channels));
            int got = swr_convert(t.resampler, &out, room, nullptr, 0);
            if (got <= 0) break;
            t.end += static_cast<std::size_t>(got);
        }
    }

    // The null packet tells the decoder that no more will come, so it gives up the frames it
    // holds. The resampler is flushed after those, since they pass through it. A track still
    // trimming has fed its resampler nothing, so there is nothing to flush.
    void drain(Track& t) {
        if (t.done) return;
        avcodec_send_packet(t.codec, nullptr);
        receive(t);
        if (t.resampler && !t.trimming) flushResampler(t);
        t.done = true;
    }

    // Reads one packet and decodes it; at the end of the file, drains every track.
    void pump() {
        int r = av_read_frame(format, packet);
        if (r == AVERROR_EOF) {
            for (auto& t : tracks) drain(t);
            return;
        }
        if (r < 0) fail(avText(r));
        for (auto& t : tracks) {
            if (t.stream->index != packet->stream_index || t.done) continue;
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                // The demuxer could not read the whole packet: the file was cut off or damaged.
                av_packet_unref(packet);
                fail("the file is damaged or cut off");
            }
            int s = avcodec_send_packet(t.codec, packet);
            if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
                av_packet_unref(packet);
                fail(avText(s));
            }
            receive(t);
        }
        av_packet_unref(packet);
    }

    bool allDone() const {
        return std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.done; });
    }

    // Frames every track can give now (a finished track gives silence past its end).
    std::size_t ready() const {
        std::size_t most = 0;
        std::size_t least = SIZE_MAX;
        for (const auto& t : tracks) {
            most = std::max(most, t.buffered());
            if (!t.done) least = std::min(least, t.buffered());
        }
        return least == SIZE_MAX ? most : least;
    }

    // Reads on; a failure ends every track, so that what was decoded before it is still given.
    void pumpOrStop() {
        try {
            try {
                pump();
            } catch (const std::bad_alloc&) {
                fail("not enough memory to decode the audio");
            } catch (const std::length_error&) {
                fail("not enough memory to decode the audio");
            }
        } catch (const MediaError&) {
            for (auto& t : tracks) t.done = true;
        }
    }

    std::size_t read(float* out, std::size_t frames) {
        const std::size_t ch = static_cast<std::size_t>(channels);
        std::size_t produced = 0;
        while (produced < frames && remaining != 0) {
            std::size_t n = ready();
            if (n == 0) {
                if (allDone()) break;
                pumpOrStop();
                continue;
            }
            n = std::min(n, frames - produced);
            if (remaining > 0) n = std::min(n, static_cast<std::size_t>(remaining));
            float* target = out + produced * ch;
            if (tracks.size() == 1) {
                Track& t = tracks.front();
                std::memcpy(target, t.data.data() + t.begin * ch, n * ch * sizeof(float));
                t.begin += n;
            } else {
                // The mix is a plain sum over silence: 0.25 and 0.5 give 0.75. A finished track
                // may have fewer than n frames and adds just those.
                std::fill(target, target + n * ch, 0.0f);
                for (auto& t : tracks) {
                    std::size_t take = std::min(n, t.buffered());
                    const float* source = t.data.data() + t.begin * ch;
                    for (std::size_t i = 0; i < take * ch; ++i) target[i] += source[i];
                    t.begin += take;
                }
            }
            produced += n;
            if (remaining > 0) remaining -= static_cast<std::int64_t>(n);
        }
        // After a failure the frames still buffered go out first; the error is thrown by the call
        // that has none left to give.
        if (produced == 0 && failed) throw MediaError(MediaError::Kind::cannotRead, failure);
        return produced;
    }
};

class FfmpegDecoder final : public AudioDecoder::Impl {
public:
    explicit FfmpegDecoder(std::unique_ptr<FfmpegFile> file) : file_(std::move(file)) {}

    double fileDuration() const override { return file_->fileDuration; }
    bool durationGuessed() const override { return file_->durationGuessed; }
    // A length asked for is cut to what the file has after the start: 30 s from 90 s in a file of
    // 100 s gives 10. With no known file length it is taken as asked, and a start past a known end
    // gives 0.
    double rangeDuration() const override {
        double rest = file_->fileDuration - file_->start;
        if (file_->length) rest = file_->fileDuration > 0 ? std::min(*file_->length, rest) : *file_->length;
        return std::max(0.0, rest);
    }
    int sampleRate() const override { return file_->rate; }
    int channels() const override { return file_->channels; }
    std::size_t read(float* out, std::size_t frames) override { return file_->read(out, frames); }

private:
    std::unique_ptr<FfmpegFile> file_;
};

std::unique_ptr<FfmpegFile> openFile(const std::filesystem::path& file, const DecodeOptions& options) {
    quietFfmpegLog();
    auto impl = std::make_unique<FfmpegFile>();
    impl->rate = options.sampleRate;
    impl->channels = options.channels;
    impl->start = std::max(0.0, options.start);
    impl->length = options.length;
    av_channel_layout_default(&impl->outLayout, options.channels);

    int r = avformat_open_input(&impl->format, file.c_str(), nullptr, nullptr);
    if (r < 0) throw MediaError(MediaError::Kind::cannotOpen, avText(r));
    r = avformat_find_stream_info(impl->format, nullptr);
    if (r < 0) throw MediaError(MediaError::Kind::cannotOpen, avText(r));

    // A track that cannot be used is left out rather than failing the whole file. openError keeps
    // the last reason and is thrown only if no track remains.
    bool anyAudio = false;
    std::string openError;
    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        AVStream* stream = impl->format->streams[i];
        bool audio = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (!audio) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        anyAudio = true;
        if (auto unreal = unrealHeader(*stream->codecpar)) {
            openError = "the audio claims " + *unreal;
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            openError = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        Track t;
        t.stream = stream;
        t.codec = avcodec_alloc_context3(codec);
        if (!t.codec || avcodec_parameters_to_context(t.codec, stream->codecpar) < 0) {
            avcodec_free_context(&t.codec);
            openError = "cannot set up the decoder";
            continue;
        }
        t.codec->pkt_timebase = stream->time_base;
        if ((r = avcodec_open2(t.codec, codec, nullptr)) < 0) {
            avcodec_free_context(&t.codec);
            openError = avText(r);
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        impl->tracks.push_back(std::move(t));
    }
    if (!anyAudio) throw MediaError(MediaError::Kind::noAudio, "no audio track");
    if (impl->tracks.empty()) throw MediaError(MediaError::Kind::cannotRead, openError);

    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame) throw MediaError(MediaError::Kind::cannotRead, "out of memory");

    if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0) {
        impl->fileDuration = static_cast<double>(impl->format->duration) / AV_TIME_BASE;
        impl->durationGuessed = impl->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    }
    if (impl->length) {
        // A length beyond what a count of frames holds reads to the end.
        const auto frames = wholeNumber<std::int64_t>(std::round(*impl->length * impl->rate));
        // 2.5 s at 16 kHz is 40000 frames. A negative length becomes 0, which reads nothing, and
        // not -1, which would read to the end.
        impl->remaining = frames ? std::max<std::int64_t>(0, *frames) : -1;
    }
    if (impl->start > 0) {
        // Seek a little early and drop what lies before the start, so the first sample is exact. A
        // start past any time the file can hold seeks to its end.
        auto target = wholeNumber<std::int64_t>(std::max(0.0, impl->start - 1.0) * AV_TIME_BASE)
                          .value_or(std::numeric_limits<std::int64_t>::max() / 2);
        const std::int64_t origin = impl->format->start_time;
        // The file's times may not start at 0, so the origin is added, unless that would overflow.
        if (origin != AV_NOPTS_VALUE && origin <= std::numeric_limits<std::int64_t>::max() - target) target += origin;
        // The target is also the latest time allowed, so the seek aims at or before it: a start of
        // 10.5 s asks for 9.5 s. A start within the first second needs no seek when the origin is
        // 0, and trimming does the rest.
        if (target > 0) avformat_seek_file(impl->format, -1, INT64_MIN, target, target, 0);
        for (auto& t : impl->tracks) {
            t.trimming = true;
            t.inputSamples = 0;
        }
    }
    return impl;
}

}  // namespace


// Turns running out of memory while opening into MediaError, the error type that
// AudioDecoder::open() promises its callers.
std::unique_ptr<AudioDecoder::Impl> openFfmpegDecoder(const std::filesystem::path& file, const DecodeOptions& options) {
    try {
        return std::make_unique<FfmpegDecoder>(openFile(file, options));
    } catch (const std::bad_alloc&) {
        throw MediaError(MediaError::Kind::cannotRead, "not enough memory to open the file");
    } catch (const std::length_error&) {
        throw MediaError(MediaError::Kind::cannotRead, "not enough memory to open the file");
    }
}

}  // namespace cantavo::media
