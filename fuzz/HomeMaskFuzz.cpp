// The home-folder masking over any bytes and any home: the home, a NUL, then the file's bytes.
// Bytes that are not UTF-8 come back unchanged; a change gives UTF-8 with a "~" in it.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "uploads/HomeFolder.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string home(fuzz::takeField(rest));
    const std::string bytes(rest);
    const std::string masked = HomeFolder::tilde(bytes, home);
    if (!text::isValidUtf8(bytes) && masked != bytes) fuzz::broken("bytes that are not UTF-8 were changed");
    if (masked != bytes && (!text::isValidUtf8(masked) || masked.find('~') == std::string::npos))
        fuzz::broken("a masked text is not UTF-8 or holds no ~");
    if (masked.size() > bytes.size()) fuzz::broken("masking made the text longer");
    return 0;
}
