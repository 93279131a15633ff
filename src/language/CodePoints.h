#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

namespace cantavo::codepoints {

// Calls fn(codePoint, byteStart, byteEnd) for each Unicode scalar of UTF-8 text; an ill-formed
// sequence is passed as U+FFFD.
template <class Fn>
void forEach(std::string_view text, Fn&& fn) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        fn(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

inline bool isHangulSyllable(UChar32 c) { return c >= 0xAC00 && c <= 0xD7A3; }
inline bool isHangulJamo(UChar32 c) { return c >= 0x1100 && c <= 0x11FF; }
inline bool isHangulCompatibilityJamo(UChar32 c) { return c >= 0x3130 && c <= 0x318F; }
inline bool isHangul(UChar32 c) { return isHangulSyllable(c) || isHangulJamo(c) || isHangulCompatibilityJamo(c); }
inline bool isAsciiLetter(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace cantavo::codepoints
