#pragma once
// Our layer over FFmpeg's own AAC encoder: the sound of a media file as AAC in an MPEG-4 audio
// file (.m4a), in-process.
#include <filesystem>

#include "platform/media/AudioDecoder.h"

namespace cantavo::media {

struct AacOptions {
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 48000;  // bits per second
};

// Reads every audio track of `input` (mixed, converted to the options' rate and channels) and
// writes it to `output` as AAC in an M4A file, through a temporary file in the same folder that
// replaces `output` only when complete. Throws MediaError (cannotOpen, noAudio, cannotRead for the
// input; cannotWrite for the output).
void convertToAac(const std::filesystem::path& input, const std::filesystem::path& output,
                  const AacOptions& options = {});

}  // namespace cantavo::media
