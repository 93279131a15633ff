#include "core/IcuText.h"

#include <limits>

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
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        out.append(c);
        if (unitStarts) unitStarts->insert(unitStarts->end(), U16_LENGTH(c), static_cast<std::size_t>(start));
    }
    if (unitStarts) unitStarts->push_back(static_cast<std::size_t>(length));
    return out;
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace cantavo::icutext
