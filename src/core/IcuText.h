#pragma once
// UTF-8 to and from ICU's UTF-16 strings, for the text helpers of core only (pulls in ICU).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace cantavo::icutext {

// The text as UTF-16. Each ill-formed UTF-8 sequence becomes one U+FFFD (the longest ill-formed
// part that a well-formed sequence could begin with counts as one, as ICU and the web read it).
// With `unitStarts`, also the byte offset at which each UTF-16 unit's character starts, plus the
// text's length at the end.
icu::UnicodeString toUnicode(std::string_view s, std::vector<std::size_t>* unitStarts = nullptr);
std::string toUtf8(const icu::UnicodeString& u);

}  // namespace cantavo::icutext
