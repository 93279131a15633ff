#pragma once
#include <optional>
#include <string>
#include <string_view>

// Spoken Sino-Korean numbers.
namespace cantavo::KoreanNumerals {

// The value of one word of Sino-Korean numerals: the digits 일 이 삼 사 오 육 칠 팔 구 (1 to 9) and the
// units 십 (10), 백 (100), 천 (1000), each unit optionally preceded by one digit and smaller than the
// unit before it (십육 16, 이십 20, 백 100, 천이백삼십사 1234). Nothing for anything else (two digits
// in a row, a unit not smaller than the one before, another character) or a value below 1.
std::optional<int> value(std::string_view word);

// The text with spoken numbers that stand as chapter, verse or psalm numbers written in digits
// (삼장 십육절 -> 3장 16절, 시편 이십삼편 -> 시편 23편, 십육절에서 십팔절 -> 16절에서 18절).
// A one-syllable number becomes digits only where a reference makes it one (a chapter before a
// verse, a book name, a psalm, a range), so words such as 구절, 사장 or 천사장 stay as spoken.
// Text that no rule matches comes back unchanged.
std::string normalize(std::string_view text);

}  // namespace cantavo::KoreanNumerals
