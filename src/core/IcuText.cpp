#include "core/IcuText.h"

#include <algorithm>
#include <limits>
#include <new>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace cantavo::icutext {

icu::UnicodeString toUnicode(std::string_view s, std::vector<std::size_t>* unitStarts) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    // ICU strings hold at most 2^31 - 1 units; longer texts are read that far.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), std::numeric_limits<std::int32_t>::max()));
    icu::UnicodeString out;
    if (unitStarts) {
        unitStarts->clear();
        unitStarts->reserve(static_cast<std::size_t>(length) + 1);
    }
    // Written straight into the string's buffer: a character takes no more UTF-16 units than it
    // has bytes (an ill-formed sequence, one byte or more, becomes the one unit of U+FFFD).
    UChar* units = out.getBuffer(std::max<std::int32_t>(length, 1));
    if (!units) throw std::bad_alloc();
    std::int32_t written = 0;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        U16_APPEND_UNSAFE(units, written, c);
        if (unitStarts) unitStarts->insert(unitStarts->end(), U16_LENGTH(c), static_cast<std::size_t>(start));
    }
    out.releaseBuffer(written);
    if (unitStarts) unitStarts->push_back(static_cast<std::size_t>(length));
    return out;
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace cantavo::icutext
