#pragma once
// Walking a UTF-8 text by Unicode scalars (internal to the scripture lookup).
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

namespace cantavo::scalars {

// Calls f(scalar, byteStart, byteEnd) for each scalar of the text; a malformed sequence is passed
// as a negative scalar covering its bytes.
template <class F>
void forEach(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        f(static_cast<std::int32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

// A precomposed Hangul syllable, U+AC00 to U+D7A3.
inline bool isHangulSyllable(std::int32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

}  // namespace cantavo::scalars
