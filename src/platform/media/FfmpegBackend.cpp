// The entry of the FFmpeg module: its one backend object.
#include "platform/media/FfmpegParts.h"

namespace cantavo::media {
namespace {

// Holds no state: each method passes its arguments to the function that does the work, and the
// objects made belong to the caller.
class FfmpegBackend final : public MediaBackend {
public:
    std::unique_ptr<AudioDecoder::Impl> openDecoder(const std::filesystem::path& file,
                                                    const DecodeOptions& options) override {
        return openFfmpegDecoder(file, options);
    }
    std::unique_ptr<VideoDecoder::Impl> openVideo(const std::filesystem::path& file) override {
        return openFfmpegVideo(file);
    }
    std::unique_ptr<ResamplerBackend> makeResampler(int inRate, int outRate) override {
        return makeFfmpegResampler(inRate, outRate);
    }
    void writeAac(const FrameReader& read, const std::filesystem::path& file, const AacOptions& options) override {
        writeFfmpegAac(read, file, options);
    }
};

}  // namespace
}  // namespace cantavo::media

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name in a loaded library. The backend is made on the first call and shared by all callers, who
// must not delete it.
extern "C" __attribute__((visibility("default"))) cantavo::media::MediaBackend* cantavo_media_backend() {
    static cantavo::media::FfmpegBackend backend;
    return &backend;
}
