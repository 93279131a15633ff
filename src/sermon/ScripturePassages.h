#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "scripture/VerseMatching.h"

// Pasted passages as numbered verses: a reference line ("요한복음 3:16-18", "[요 3:16]",
// "요한복음 3장 16절"), then the verses, each usually led by its number, one per line or several on
// one line. Pure functions; the patterns are compiled once and safe from any thread.
namespace cantavo::Scripture {

// One parsed verse.
struct Parsed {
    std::string book;  // of the reference that governs it, short forms expanded; empty without one
    int chapter = 0;   // 0 without a reference
    int verse = 0;
    std::string text;  // trimmed, never empty
    bool operator==(const Parsed&) const = default;
};

// The verses of pasted passage text, in text order.
std::vector<Parsed> parse(std::string_view text);
// One prepared verse per Korean verse, with the English text of the same chapter and verse, or,
// when no key matches and both lists are equally long, of the same position.
std::vector<PreparedVerse> pair(const std::vector<Parsed>& korean, const std::vector<Parsed>& english);
// The passages as "요한복음 3:16-18", one per run of consecutive verses with a book.
std::vector<std::string> passages(const std::vector<Parsed>& verses);

}  // namespace cantavo::Scripture
