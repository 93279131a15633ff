#pragma once
// How the song code runs its patterns, and the small text steps its files share (internal to the
// folder). Lyrics come from web pages, other
// churches' song pages and imported files: every pattern runs under the work limit for outside
// text, and a match that runs out of it counts as no match, so a hostile line reads as plain words
// (no label, no mark, no repeat) instead of stalling.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Regex.h"

namespace cantavo::lyricpatterns {

inline constexpr RegexOptions kLyrics{.timeLimit = Regex::kOutsideTimeLimit};
inline constexpr RegexOptions kLyricsIgnoringCase{.caseInsensitive = true, .timeLimit = Regex::kOutsideTimeLimit};

// Whether the pattern matches the whole text.
bool matchesWhole(const Regex& pattern, std::string_view text);
// The match covering the whole text, with its groups.
std::optional<Regex::Match> wholeMatch(const Regex& pattern, std::string_view text);
std::optional<Regex::Match> firstMatch(const Regex& pattern, std::string_view text);
// Every match, or none when the pattern ran out of work on any of them.
std::vector<Regex::Match> allMatches(const Regex& pattern, std::string_view text);
// The text with every match replaced; the text as it was when the pattern ran out of work.
std::string replacedAll(const Regex& pattern, std::string_view text, std::string_view replacement);

// A repeat mark after white space, counting 2 to 8, each alternative with one group for the count:
// "x2", "×3", "* 4"; "(x2)", "[3x]", "( 2 × )"; "2x" at the end; "(2번)" at the end; "2번" at the end.
inline constexpr std::string_view kRepeatMark =
    R"((?<=\s)(?:[xX×*]\s?([2-8])(?=$|[\s,.!?;:])|[(\[]\s*(?:[xX×*]\s*([2-8])|([2-8])\s*[xX×])\s*[)\]]|([2-8])[xX×]$|\(\s*([2-8])\s*번\s*\)$|([2-8])\s?번$))";
// Whether the text may hold a repeat mark: false only when kRepeatMark cannot match it, found
// without matching.
bool mayHoldRepeatMark(std::string_view text);

// Whether an order label is a cue (intro, turnaround, interlude, instrumental, outro, ending,
// blank), letter case ignored.
bool isCue(std::string_view label);

// The text with every `what` replaced by `with` (no pattern).
std::string replacedText(std::string_view text, std::string_view what, std::string_view with);

// Whether the text begins with "(" and ends with ")": a note, never sung.
inline bool isWhollyInParentheses(std::string_view text) { return text.starts_with('(') && text.ends_with(')'); }

// A decimal number of ASCII digits (after an optional "+" or "-" when signs are allowed) that fits
// 64 bits; nothing for anything else.
std::optional<std::int64_t> decimalInteger(std::string_view digits, bool signAllowed = false);

// Whether the text holds a decimal digit of any script.
bool hasDecimalDigit(std::string_view text);

}  // namespace cantavo::lyricpatterns
