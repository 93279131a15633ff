#pragma once
// The parts of the FFmpeg module, each in a file of its own (FfmpegDecoder.cpp,
// FfmpegVideoDecoder.cpp, FfmpegResampler.cpp, FfmpegAacEncoder.cpp); FfmpegBackend.cpp hands them out.
#include "platform/media/MediaBackend.h"

namespace cantavo::media {

std::unique_ptr<AudioDecoder::Impl> openFfmpegDecoder(const std::filesystem::path& file, const DecodeOptions& options);
std::unique_ptr<VideoDecoder::Impl> openFfmpegVideo(const std::filesystem::path& file);
std::unique_ptr<ResamplerBackend> makeFfmpegResampler(int inRate, int outRate);
void writeFfmpegAac(const FrameReader& read, const std::filesystem::path& file, const AacOptions& options);

}  // namespace cantavo::media
