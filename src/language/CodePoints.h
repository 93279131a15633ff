#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/Text.h"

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

// Calls fn(firstScalar, byteStart, byteEnd) for each character of UTF-8 text as a reader counts it
// (an extended grapheme cluster, text::graphemes). Ill-formed bytes count as U+FFFD.
template <class Fn>
void forEachCharacter(std::string_view text, Fn&& fn) {
    for (std::string_view character : text::graphemes(text)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
        std::int32_t i = 0;
        UChar32 first = 0;
        U8_NEXT(bytes, i, static_cast<std::int32_t>(character.size()), first);
        const auto start = static_cast<std::size_t>(character.data() - text.data());
        fn(first < 0 ? 0xFFFD : first, start, start + character.size());
    }
}

inline bool isHangulSyllable(UChar32 c) { return c >= 0xAC00 && c <= 0xD7A3; }
inline bool isHangulJamo(UChar32 c) { return c >= 0x1100 && c <= 0x11FF; }
inline bool isHangulCompatibilityJamo(UChar32 c) { return c >= 0x3130 && c <= 0x318F; }
inline bool isHangul(UChar32 c) { return isHangulSyllable(c) || isHangulJamo(c) || isHangulCompatibilityJamo(c); }
namespace detail {
template <class Each, class Keep>
std::vector<std::string_view> runs(std::string_view text, Each&& each, Keep&& keep) {
    std::vector<std::string_view> out;
    std::size_t runStart = std::string_view::npos;
    std::size_t runEnd = 0;
    each(text, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (keep(c)) {
            if (runStart == std::string_view::npos) runStart = start;
            runEnd = end;
        } else if (runStart != std::string_view::npos) {
            out.push_back(text.substr(runStart, runEnd - runStart));
            runStart = std::string_view::npos;
        }
    });
    if (runStart != std::string_view::npos) out.push_back(text.substr(runStart, runEnd - runStart));
    return out;
}
}  // namespace detail

// The maximal runs of scalars for which keep(scalar) holds, in order.
template <class Keep>
std::vector<std::string_view> scalarRuns(std::string_view text, Keep&& keep) {
    return detail::runs(
        text, [](std::string_view t, auto&& fn) { forEach(t, fn); }, keep);
}

// The maximal runs of characters (a scalar with its marks) for which keep(first scalar) holds.
template <class Keep>
std::vector<std::string_view> characterRuns(std::string_view text, Keep&& keep) {
    return detail::runs(
        text, [](std::string_view t, auto&& fn) { forEachCharacter(t, fn); }, keep);
}

// A line feed, vertical tab, form feed, carriage return, next line, line or paragraph separator.
inline bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
inline bool isAsciiLetter(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace cantavo::codepoints
