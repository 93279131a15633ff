// The verse display's content as the stream feed's "verse" value: a text that reads as the JSON
// form must write back to a text that reads as the same content.
#include "FuzzTarget.h"
#include "core/Text.h"
#include "scripture/BibleVerseContent.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BibleVerseContent content;
    try {
        content = BibleVerseContent::fromJson(fuzz::bytesOf(data, size));
    } catch (const BibleVerseContent::DecodingError&) {
        return 0;
    }
    const std::string written = content.json();
    if (!text::isValidUtf8(written)) fuzz::broken("written JSON that is not valid UTF-8");
    if (BibleVerseContent::fromJson(written) != content) fuzz::broken("the content changed when written and read back");
    return 0;
}
