#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Text helpers over UTF-8 std::strings.
//
// Invalid UTF-8: text that comes from outside (an engine's caption line, a page, a file) is made
// valid once, where it enters, with validUtf8(): each ill-formed sequence becomes one U+FFFD, and
// everything after that works on valid text. The helpers here and in Regex are still safe on any
// bytes: they read an ill-formed sequence as one U+FFFD, never fail or read outside the text
// because of it, and byte offsets they take or give are offsets into the bytes given. Texts are
// read up to 2 GiB.

namespace cantavo::text {

// Characters as a reader counts them: extended grapheme clusters.
std::size_t graphemeCount(std::string_view s);
// The characters (extended grapheme clusters) of a text, in order, as views into it.
std::vector<std::string_view> graphemes(std::string_view s);
// Length in UTF-16 code units (the unit of editing ranges).
std::size_t utf16Length(std::string_view s);
// The UTF-16 offset of a UTF-8 byte offset, and back (clamped to the text).
std::size_t utf16Offset(std::string_view s, std::size_t byteOffset);
std::size_t byteOffset(std::string_view s, std::size_t utf16Offset);

std::string nfc(std::string_view s);
// The canonical decomposition (NFD); ill-formed sequences read as U+FFFD.
std::string nfd(std::string_view s);
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Full case folding, for comparing texts without regard to case (a pattern of lower-case literals
// found in the folded text is found case-insensitively in the text).
std::string caseFolded(std::string_view s);
// Full case folding as the user's locale folds: Turkish and Azerbaijani fold the capital I to a
// dotless i and the dotted capital İ to i. Nothing else (accents, widths) is folded.
std::string caseFoldedInLocale(std::string_view s);
// Without leading and trailing white space and line breaks (Unicode White_Space).
std::string trimmed(std::string_view s);
// Without leading and trailing spaces and tabs (horizontal white space); line breaks stay.
std::string trimmedBlanks(std::string_view s);
bool isValidUtf8(std::string_view s);
// The text with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX (one path segment or one
// query value of an address).
std::string percentEncoded(std::string_view segment);
// A path with each of its parts percent-encoded and "/" kept.
std::string percentEncodedPath(std::string_view path);
// The words of a text (cut at Unicode White_Space, empty ones dropped) joined with single spaces.
std::string collapsedWhiteSpace(std::string_view s);
// The text with each ill-formed UTF-8 sequence replaced by U+FFFD; valid text comes back as it is.
std::string validUtf8(std::string_view s);
// Appends the Unicode scalar `c` written in UTF-8.
void appendUtf8(std::string& out, char32_t c);

// The text that C's printf makes of the pattern and the arguments.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Whether `text` contains `part`, letter case ignored as the user's locale folds it (accents are
// not ignored); an empty part is contained in every text.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// The same search for one part in many texts: the part is folded once.
class CaseBlindSearch {
public:
    explicit CaseBlindSearch(std::string_view part);
    bool foundIn(std::string_view text) const;

private:
    std::string part_;
    std::u16string folded_;
    bool asciiPart_ = false;
    bool turkic_ = false;
};

// The user's order of texts with letter case ignored: the collation of the user's locale (the root
// order in the bare "C" locale) at secondary strength, so that accents count and case does not, as
// people expect a list of names they typed to be sorted. Made once; used from any thread.
class CaseBlindOrder {
public:
    CaseBlindOrder();
    // Whether `a` goes before `b` (texts that differ only in case go before neither).
    bool before(std::string_view a, std::string_view b) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// The order of names in a file browser of the user's locale (the root order in the bare "C"
// locale): case and accents count only between names that are otherwise equal, and runs of digits
// compare by their value ("Song 2" before "Song 10"). Made once; used from any thread.
class StandardOrder {
public:
    StandardOrder();
    // Whether `a` goes strictly before `b`.
    bool before(std::string_view a, std::string_view b) const;
    // Bytes that compare (as unsigned bytes) as their texts do in before(): for sorting many texts.
    std::string key(std::string_view text) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace cantavo::text
