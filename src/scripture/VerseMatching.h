#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scripture/BibleBooks.h"

// Telling whether a recognised line reads a known verse text. Texts are compared as sets of small
// units rather than word by word: Korean as pairs of adjacent syllables (more generally, adjacent
// letters, marks and digits), English as pairs of adjacent words. A line that reads a verse shares
// most of its units with the verse even when some syllables are misheard.
//
// Every function here is pure and reentrant; the scripture recogniser, the transcript corrector and
// the sermon preparation call them from whichever thread they run on.
namespace cantavo {

// One verse of a known text: a Bible verse or a line of a liturgy text.
struct PreparedVerse {
    std::string book;  // the book's name as the text gives it (요한복음), or a liturgy title; may be empty
    int chapter = 0;   // 0 for a text without chapters
    int verse = 0;
    std::string korean;
    std::optional<std::string> english;

    // "" without a book; the book alone without a chapter; else "요한복음 3:16".
    std::string reference() const;
    bool operator==(const PreparedVerse&) const = default;
};

// A part of a verse text, as fractions of its content characters from 0 to 1.
struct TextSpan {
    double lower = 0;
    double upper = 1;
    bool operator==(const TextSpan&) const = default;
};

// The answer of matching a line against known verses.
struct VerseMatch {
    std::vector<PreparedVerse> verses;  // one to three consecutive verses of one book and chapter
    bool whole = false;                 // the line reads them whole
    TextSpan span;                      // the part of their Korean text the line covers; 0...1 when whole
    double precision = 0;               // the share of the line's units found in the verses
    double recall = 0;                  // the share of the verses' units found in the line
    std::optional<std::string> source;  // the Bible version the texts came from, when from a Bible

    // "요한복음 3:16-18": the first verse's reference and, when the run is longer, "-" and the
    // last verse number; the book alone without a chapter; "" without verses or book.
    std::string reference() const;
    // The verses' Korean texts joined with one space.
    std::string korean() const;
    // The verses' English texts joined with one space; nothing when a verse lacks one.
    std::optional<std::string> english() const;
    // Which part of the run the span covers, in steps of 5%: "about the first 40% of it",
    // "about 30%–60% of it, in the middle", "from about 40% of it to the end".
    std::string spanDescription() const;
    bool operator==(const VerseMatch&) const = default;
};

// Units of a text as sorted, distinct values: character pairs as codes (two Unicode scalars, 21
// bits each), word pairs as texts ("god so").
using CharacterPairs = std::vector<std::uint64_t>;
using WordPairs = std::vector<std::string>;

// The best run of consecutive verses for a line: positions `first` to `last` of the verse list.
struct RunScore {
    double precision = 0;
    double recall = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const RunScore&) const = default;
};

namespace Scripture {

// The pairs of adjacent content characters of a text (Hangul syllables and every letter, mark or
// digit, one Unicode scalar each; everything else skipped), case kept.
CharacterPairs bigrams(std::string_view text);
// The pairs of adjacent Hangul syllables (U+AC00 to U+D7A3) of a text; everything else dropped,
// so pairs also span word boundaries.
CharacterPairs hangulPairs(std::string_view text);
// The pairs of adjacent words of a text: lower-cased, apostrophes deleted, cut at every character
// that is not a letter, mark or digit.
WordPairs wordPairs(std::string_view text);
// A character pair as its two-character text.
std::string pairText(std::uint64_t pair);

// How many units two sets share.
std::size_t commonCount(const CharacterPairs& a, const CharacterPairs& b);
std::size_t commonCount(const WordPairs& a, const WordPairs& b);
// The union of sets.
CharacterPairs united(const CharacterPairs& a, const CharacterPairs& b);
WordPairs united(const WordPairs& a, const WordPairs& b);

// The run of one to three consecutive verses (one book and chapter, verse numbers one apart) that
// best holds a line of `lineUnits` units. `score(first, last)` gives how many of the line's units
// the run holds and how many units the run has. Of the runs tried in order (each start, then one,
// two and three verses), a later one replaces the best when its precision is more than 0.02
// higher, or within 0.02 with a higher recall. Nothing for an empty line or verse list.
using RunScorer = std::function<std::pair<std::size_t, std::size_t>(std::size_t first, std::size_t last)>;
std::optional<RunScore> bestRun(std::size_t lineUnits, const std::vector<PreparedVerse>& verses,
                                const RunScorer& score);
// The same with one unit set per verse, a run's units being the union of its verses' sets.
std::optional<RunScore> bestRun(const CharacterPairs& line, const std::vector<PreparedVerse>& verses,
                                const std::vector<CharacterPairs>& units);
std::optional<RunScore> bestRun(const WordPairs& line, const std::vector<PreparedVerse>& verses,
                                const std::vector<WordPairs>& units);

// The part of a verse text that a heard line covers: the densest stretch of the verse's character
// pairs that the line holds, as long as the line; 0...1 when nothing can be told.
TextSpan span(std::string_view heard, std::string_view verse);
// The words of a verse text between two fractions of its content characters: a first word cut by
// the start is taken whole, a last word cut by the end is left out; trimmed.
std::string slice(std::string_view verse, double start, double end);
// True when what a reading that stops at `spanEnd` leaves of the verse is only "아멘".
bool uncoveredTailIsAmen(std::string_view verse, double spanEnd);
// The matched verse text followed by what the heard line says after the part it reads.
std::string withHeardTail(std::string_view matched, std::string_view heard);

// The verses a line reads: more than five content-character pairs, a best run of at least
// `partialPrecision`, and not a prayer that merely closes like a verse. Whole when precision and
// recall reach 0.7 and the line covers the run (or coverage is not needed, or the line names book,
// chapter and verse, read with `counts`, the chapter counts of the language pack in use). `pairs`,
// when given, holds one unit set per verse, used instead of the verses' own pairs.
std::optional<VerseMatch> match(std::string_view line, const std::vector<PreparedVerse>& verses,
                                double partialPrecision, const std::vector<CharacterPairs>* pairs,
                                bool wholeNeedsCoverage, const BibleBooks::ChapterCounts& counts);
// The caption of a line that reads the match in `wording` (the run's Korean or English text): the
// wording when the match is whole, else the part of it the line covers followed by what the line
// says after it; the heard line itself where that would leave no text.
std::string readingText(const VerseMatch& match, std::string_view wording, std::string_view heard);

}  // namespace Scripture

}  // namespace cantavo
