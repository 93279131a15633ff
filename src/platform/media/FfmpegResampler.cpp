/*
 * Converts mono float audio from one sample rate to another with libswresample. Each process call
 * appends its result to the caller's vector, sized first by maxOutput. The context can carry
 * samples over from one call to the next, so an object serves one continuous stream, fed in order.
 */
#include "platform/media/FfmpegParts.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>

#include "core/Error.h"

namespace cantavo::media {
namespace {

class FfmpegResampler final : public ResamplerBackend {
public:
    FfmpegResampler(int inRate, int outRate) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        int r = swr_alloc_set_opts2(&context_, &mono, AV_SAMPLE_FMT_FLT, outRate, &mono, AV_SAMPLE_FMT_FLT, inRate, 0,
                                    nullptr);
        // A constructor that throws gets no destructor call, so the context has to be freed here.
        if (r < 0 || swr_init(context_) < 0) {
            swr_free(&context_);
            throw Error("Cannot convert audio from " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) +
                        " Hz");
        }
    }
    ~FfmpegResampler() override { swr_free(&context_); }
    FfmpegResampler(const FfmpegResampler&) = delete;
    FfmpegResampler& operator=(const FfmpegResampler&) = delete;

    std::size_t maxOutput(std::size_t frames) const override {
        // An upper bound that also counts input still buffered in the context; an error code,
        // being negative, becomes 0.
        int n = swr_get_out_samples(context_, static_cast<int>(frames));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    void process(const float* in, std::size_t frames, std::vector<float>& out) override {
        std::size_t old = out.size();
        std::size_t room = maxOutput(frames);
        // Grows to the bound, then trims to what came: with 100 samples held, room for 500 and 480
        // converted, the size goes 100, 600, 580.
        out.resize(old + room);
        auto* target = reinterpret_cast<std::uint8_t*>(out.data() + old);
        auto* source = reinterpret_cast<const std::uint8_t*>(in);
        int got = swr_convert(context_, &target, static_cast<int>(room), &source, static_cast<int>(frames));
        out.resize(old + static_cast<std::size_t>(std::max(got, 0)));
    }

private:
    SwrContext* context_ = nullptr;
};

}  // namespace

std::unique_ptr<ResamplerBackend> makeFfmpegResampler(int inRate, int outRate) {
    return std::make_unique<FfmpegResampler>(inRate, outRate);
}

}  // namespace cantavo::media
