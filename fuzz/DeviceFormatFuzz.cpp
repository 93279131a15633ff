// The properties a sound server gives for a capture device: its api, format name and ALSA bits.
// Whatever they hold, the format read is either none or a sane one.
#include <string_view>

#include "FuzzTarget.h"
#include "platform/audio/DeviceFormat.h"

using namespace cantavo;
using namespace cantavo::sound;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view api = fuzz::takeField(rest);
    const std::string_view format = fuzz::takeField(rest);
    const std::string_view bits = fuzz::takeField(rest);
    const auto read = deviceFormatFrom({api, format, bits}, 48000, 2);
    if (read) {
        if (read->bitsPerSample <= 0 || read->bitsPerSample > 64) fuzz::broken("bits outside 1...64");
        if (read->isFloat && read->bitsPerSample != 32 && read->bitsPerSample != 64)
            fuzz::broken("a float format of odd width");
        if (read->rate != 48000 || read->channels != 2) fuzz::broken("the stream's rate and channels lost");
    }
    if (formatNamed(format) && format.empty()) fuzz::broken("an empty name read as a format");
    return 0;
}
