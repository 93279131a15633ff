#pragma once
#include <string>
#include <string_view>

#include "scripture/BibleBooks.h"

// The closing words of a Korean prayer, so that a prayer echoing a verse is not taken for a verse
// read aloud. Pure functions; safe from any thread.
namespace cantavo::PrayerEnding {

// The line, trimmed, up to and including its last Hangul syllable when nothing but spaces,
// punctuation and symbols follow it; otherwise (a letter, mark or digit after it, or no Hangul at
// all) the empty text.
std::string hangulEnd(std::string_view line);
// True when hangulEnd() of the line ends with a prayer closing ("하옵소서", "원합니다" ...).
bool ends(std::string_view line);
// True when a spoken reference of the line (no reading place; read with the chapter counts of the
// language pack in use) names a book and verses.
bool namesBookAndVerse(std::string_view line, const BibleBooks::ChapterCounts& counts);

}  // namespace cantavo::PrayerEnding
