/*
 * Pulls sound from an AudioDecoder into the backend's AAC writer, block by block. The decoder is
 * opened with the encoder's own rate and channel count, so its frames go in unconverted, and it is
 * opened before the temporary file is written, so input that cannot be opened leaves nothing
 * behind.
 */
#include "platform/media/AacEncoder.h"

#include "core/Files.h"
#include "platform/media/MediaBackend.h"

namespace cantavo::media {

void convertToAac(const std::filesystem::path& input, const std::filesystem::path& output, const AacOptions& options) {
    DecodeOptions decoding;
    decoding.sampleRate = options.sampleRate;
    decoding.channels = options.channels;
    auto decoder = AudioDecoder::open(input, decoding);

    const std::filesystem::path temporary = files::temporaryBeside(output);
    try {
        ffmpegBackend().writeAac([&](float* out, std::size_t frames) { return decoder->read(out, frames); }, temporary,
                                 options);
    } catch (...) {
        // A separate error code keeps a failed removal from replacing the exception being
        // rethrown.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw MediaError(MediaError::Kind::cannotWrite, "cannot write " + output.filename().string() + ": " + error.message());
    }
}

}  // namespace cantavo::media
