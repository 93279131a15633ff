#pragma once
// Walking UTF-8 text by Unicode scalars: the one walk the whole program uses, so that every part
// reads ill-formed bytes the same way.
//
// An ill-formed sequence (ICU's maximal subpart) reads as one U+FFFD covering its bytes; byte
// offsets given and taken are offsets into the bytes given. Texts are read up to 2 GiB.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>
#include <unicode/utf8.h>

#include "core/Text.h"

namespace cantavo::codepoints {

inline constexpr UChar32 kReplacement = 0xFFFD;

// One scalar of a text: its value and its bytes [start, end). `wellFormed` is false for an
// ill-formed sequence, which reads as U+FFFD.
struct Scalar {
    UChar32 value = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    bool wellFormed = true;
};

// The bytes of a text the walk reads: all of them, up to 2 GiB.
inline std::int32_t readableLength(std::string_view text) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

// The scalar that starts at byte `at` (less than the readable length).
inline Scalar scalarAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, i, readableLength(text), c);
    if (c < 0) return {kReplacement, at, static_cast<std::size_t>(i), false};
    return {c, at, static_cast<std::size_t>(i), true};
}

// The scalar that ends at byte `end` (more than 0, at most the readable length).
inline Scalar scalarBefore(std::string_view text, std::size_t end) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(end);
    UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"  // ICU's macro casts the C way
    U8_PREV(bytes, 0, i, c);
#pragma GCC diagnostic pop
    if (c < 0) return {kReplacement, static_cast<std::size_t>(i), end, false};
    return {c, static_cast<std::size_t>(i), end, true};
}

// Calls fn(scalar, byteStart, byteEnd) for each scalar of the text, an ill-formed sequence as
// U+FFFD.
template <class Fn>
void forEach(std::string_view text, Fn&& fn) {
    const auto length = static_cast<std::size_t>(readableLength(text));
    for (std::size_t i = 0; i < length;) {
        const Scalar scalar = scalarAt(text, i);
        fn(scalar.value, scalar.start, scalar.end);
        i = scalar.end;
    }
}

// Calls fn(firstScalar, byteStart, byteEnd) for each character of the text as a reader counts it
// (an extended grapheme cluster, text::graphemes).
template <class Fn>
void forEachCharacter(std::string_view text, Fn&& fn) {
    for (std::string_view character : text::graphemes(text)) {
        const auto start = static_cast<std::size_t>(character.data() - text.data());
        fn(scalarAt(character, 0).value, start, start + character.size());
    }
}

// The text without the scalars that drop(scalar) accepts at either end; a view into it. Trimming
// stops at an ill-formed sequence.
template <class Drop>
std::string_view trimmedWhere(std::string_view text, Drop&& drop) {
    const auto length = static_cast<std::size_t>(readableLength(text));
    std::size_t start = 0;
    while (start < length) {
        const Scalar scalar = scalarAt(text, start);
        if (!scalar.wellFormed || !drop(scalar.value)) break;
        start = scalar.end;
    }
    // Past the readable bytes the end stays as it is.
    std::size_t end = text.size();
    while (end > start && end <= length) {
        const Scalar scalar = scalarBefore(text, end);
        if (!scalar.wellFormed || !drop(scalar.value)) break;
        end = scalar.start;
    }
    return text.substr(start, end - start);
}

inline bool isHangulSyllable(UChar32 c) { return c >= 0xAC00 && c <= 0xD7A3; }
inline bool isHangulJamo(UChar32 c) { return c >= 0x1100 && c <= 0x11FF; }
inline bool isHangulCompatibilityJamo(UChar32 c) { return c >= 0x3130 && c <= 0x318F; }
inline bool isHangul(UChar32 c) { return isHangulSyllable(c) || isHangulJamo(c) || isHangulCompatibilityJamo(c); }
// A line feed, vertical tab, form feed, carriage return, next line, line or paragraph separator.
inline bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
inline bool isAsciiLetter(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

}  // namespace cantavo::codepoints
