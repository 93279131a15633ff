#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cantavo::text {

// Characters as a reader counts them: extended grapheme clusters.
std::size_t graphemeCount(std::string_view s);
// Length in UTF-16 code units (the unit of editing ranges).
std::size_t utf16Length(std::string_view s);
// The UTF-16 offset of a UTF-8 byte offset, and back (clamped to the text).
std::size_t utf16Offset(std::string_view s, std::size_t byteOffset);
std::size_t byteOffset(std::string_view s, std::size_t utf16Offset);

std::string nfc(std::string_view s);
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Without leading and trailing white space and line breaks (Unicode White_Space).
std::string trimmed(std::string_view s);
bool isValidUtf8(std::string_view s);

}  // namespace cantavo::text
