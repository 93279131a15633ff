#pragma once
// Walking a UTF-8 text by Unicode scalars (internal to the scripture lookup).
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "core/Text.h"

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

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
inline std::string repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEach(text, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(text.substr(start, end - start));
    });
    return out;
}

// The text as valid UTF-8: itself when it is, else repaired().
inline std::string valid(std::string_view text) { return text::isValidUtf8(text) ? std::string(text) : repaired(text); }

}  // namespace cantavo::scalars
