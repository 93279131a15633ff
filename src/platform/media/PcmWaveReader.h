#pragma once
// A plain WAV file, 16-bit PCM at the rate and channel count asked for, read without FFmpeg, with
// the same samples, length and errors FFmpeg gives for it: a replay of a recording made for it, or
// a session's own recordings, needs no media module. Anything else (another encoding, rate or
// channel count, a start time, a header FFmpeg might read otherwise) is FFmpeg's.
#include <filesystem>
#include <memory>

#include "platform/media/MediaBackend.h"

namespace cantavo::media {

// The reader, or none when the file is not such a WAV file (or cannot be opened: FFmpeg then
// says why).
std::unique_ptr<AudioDecoder::Impl> openPcmWave(const std::filesystem::path& file, const DecodeOptions& options);

}  // namespace cantavo::media
