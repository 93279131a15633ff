#pragma once
// Small text steps the sermon preparation shares (internal to the folder).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Regex.h"

namespace cantavo::sermontext {

// The lines of a text, cut at every line break ("\n", "\r\n", "\r", U+0085, U+2028, U+2029).
std::vector<std::string_view> lines(std::string_view text);
// The text without any of the given characters (each a UTF-8 text of one character) at either end.
std::string_view trimmedOf(std::string_view text, std::initializer_list<std::string_view> characters);
// A decimal number of ASCII digits that fits an int; nothing otherwise.
std::optional<int> number(std::string_view digits);
// True when the text holds a Hangul syllable (U+AC00 to U+D7A3).
bool hasHangul(std::string_view text);
// The first `count` characters (grapheme clusters) of the text.
std::string firstCharacters(std::string_view text, std::size_t count);
// The parts joined with the separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// Pasted text runs the patterns of the sermon preparation under a work limit: a match that runs out
// of it counts as no match, so a hostile line is read as plain words instead of stalling.
inline constexpr RegexOptions kPastedText{.timeLimit = Regex::kOutsideTimeLimit};
// Whether the pattern matches the whole text; false when it ran out of work.
bool fullMatch(const Regex& pattern, std::string_view text);
// The first match in the text; nothing when there is none or the pattern ran out of work.
std::optional<Regex::Match> firstMatch(const Regex& pattern, std::string_view text);
// Every match in the text; none when the pattern ran out of work.
std::vector<Regex::Match> allMatches(const Regex& pattern, std::string_view text);

}  // namespace cantavo::sermontext
