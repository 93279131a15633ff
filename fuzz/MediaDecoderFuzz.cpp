// Media files as the reader of sermons and songs opens them: our own reader of plain 16 kHz mono
// WAV files, else FFmpeg's demuxers and decoders behind our decoder, mixed and converted to 16 kHz
// mono. Reads at most a minute of sound per input.
#include "FuzzTarget.h"
#include "audio/MediaAudioReader.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFile("media", fuzz::bytesOf(data, size));
    constexpr std::size_t kMostSamples = 60 * 16000;
    try {
        MediaAudioReader reader(file, size % 3 == 0 ? 0.5 : 0);
        std::vector<float> piece;
        std::size_t total = 0;
        while (total < kMostSamples && reader.next(1600, piece)) {
            if (piece.size() > 1600) fuzz::broken("a piece larger than asked");
            total += piece.size();
        }
    } catch (const MediaAudioReader::ReadError&) {}
    return 0;
}
