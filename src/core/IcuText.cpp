#include "core/IcuText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include <unicode/utf16.h>

#include "core/CodePoints.h"

namespace cantavo::icutext {

icu::UnicodeString toUnicode(std::string_view s, std::vector<std::size_t>* unitStarts) {
    // ICU strings hold at most 2^31 - 1 units; longer texts are read that far.
    const std::int32_t length = codepoints::readableLength(s);
    icu::UnicodeString out;
    if (unitStarts) unitStarts->assign(static_cast<std::size_t>(length) + 1, 0);
    if (length == 0) return out;
    // UTF-16 never needs more units than UTF-8 has bytes: the text is written straight into a buffer
    // of that size, and each unit's byte offset straight into its slot.
    char16_t* units = out.getBuffer(length);
    if (units == nullptr) throw std::bad_alloc();
    std::int32_t written = 0;
    codepoints::forEach(s, [&](UChar32 c, std::size_t start, std::size_t) {
        if (unitStarts) {
            (*unitStarts)[static_cast<std::size_t>(written)] = start;
            if (U16_LENGTH(c) == 2) (*unitStarts)[static_cast<std::size_t>(written) + 1] = start;
        }
        U16_APPEND_UNSAFE(units, written, c);
    });
    out.releaseBuffer(written);
    if (unitStarts) {
        unitStarts->resize(static_cast<std::size_t>(written) + 1);
        unitStarts->back() = static_cast<std::size_t>(length);
    }
    return out;
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace cantavo::icutext
