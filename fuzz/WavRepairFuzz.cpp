// Recordings as the repair after a crash finds them. A repaired file's header must state exactly
// the samples the file holds.
#include <sys/stat.h>

#include "FuzzTarget.h"
#include "audio/RecordingRecoveryScan.h"
#include "audio/WavHeader.h"
#include "core/Error.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFile("recording.wav", fuzz::bytesOf(data, size));
    bool repaired = false;
    try {
        // Repair has three accepted outcomes: an Error ends the run, false must leave the file's
        // length as it was, and true leads to the header checks below.
        repaired = RecordingRecoveryScan::repair(file);
    } catch (const Error&) {
        return 0;
    }
    if (!repaired) {
        if (std::filesystem::file_size(file) != size) fuzz::broken("a file was changed but not repaired");
        return 0;
    }
    std::string head(4096, '\0');
    {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        // Cut to the bytes really read, so that a file under 4096 bytes is not parsed with padding
        // zeros behind it.
        head.resize(std::fread(head.data(), 1, head.size(), in));
        std::fclose(in);
    }
    const auto layout = wav::readLayout(head);
    const auto length = std::filesystem::file_size(file);
    if (!layout) fuzz::broken("a repaired header does not read");
    // RIFF leaves its own tag and size field, 8 bytes, out of the count: a file of 1044 bytes
    // states 1036.
    if (layout->riffSize != length - 8) fuzz::broken("the RIFF size of a repaired file is not its length");
    // With samples from byte 44 and 1000 bytes of them, the file must be 1044 long.
    if (layout->dataOffset + layout->dataSize != length) fuzz::broken("the samples of a repaired file do not end it");
    if (layout->dataSize % 4 != 0) fuzz::broken("a repaired file holds part of a sample");
    // A second repair must find nothing to do.
    if (RecordingRecoveryScan::repair(file)) fuzz::broken("a repaired file was repaired again");
    return 0;
}
