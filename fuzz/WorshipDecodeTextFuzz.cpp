// The text a recogniser hands back for a worship window, cleaned as the window's text: special
// tokens, replacement characters and every run of white space. The result is valid UTF-8, holds
// no replacement character, no white space at either end and no two spaces in a row.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "worship/listening/WorshipDecoding.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = EnhancedWhisperWorshipDecoder::cleanedText(fuzz::bytesOf(data, size));
    if (text::validUtf8(text) != text) fuzz::broken("ill-formed text");
    if (text.find("\xEF\xBF\xBD") != std::string::npos) fuzz::broken("a replacement character left");
    if (text.find("  ") != std::string::npos) fuzz::broken("two spaces in a row");
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) fuzz::broken("space at an end");
    return 0;
}
