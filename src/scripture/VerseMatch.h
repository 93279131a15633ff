#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// Matching a recognised line against known verse texts: whether the line reads one to three
// consecutive verses, whole or in part, and which part. Texts are compared as sets of small units
// (adjacent content-character pairs for Korean, adjacent word pairs for English), so a reading with
// a few misheard syllables still shares most of its units with the verse.
//
// Every function here is pure and safe to call from any thread.
namespace cantavo {

// One verse of a known text: a verse of a pasted passage, of a Bible, or a line of the liturgy.
struct PreparedVerse {
    std::string book;  // as the passage gives it, or the liturgy text's title; may be empty
    int chapter = 0;   // 0 for a text without chapters
    int verse = 0;
    std::string korean;
    std::optional<std::string> english;

    // "요한복음 3:16"; the book alone for chapter 0; empty without a book.
    std::string reference() const;
    bool operator==(const PreparedVerse&) const = default;
};

// The answer of matching a line against verses.
struct VerseMatch {
    std::vector<PreparedVerse> verses;  // one to three consecutive verses of one book and chapter
    bool whole = false;
    std::pair<double, double> span{0.0, 1.0};  // the part of the run's Korean text the line covers
    double precision = 0.0;                    // share of the line's units found in the run
    double recall = 0.0;                       // share of the run's units found in the line
    std::optional<std::string> source;         // the Bible version, for a match against a Bible

    // "요한복음 3:16-18"; the book alone for chapter 0; empty without verses or book.
    std::string reference() const;
    // The verses' Korean texts joined with one space.
    std::string korean() const;
    // The verses' English texts joined with one space; none when a verse lacks one.
    std::optional<std::string> english() const;
    // Which part of the run the span covers, in steps of 5%: "about the first 40% of it",
    // "about 30%–60% of it, in the middle", "from about 40% of it to the end".
    std::string spanDescription() const;
    bool operator==(const VerseMatch&) const = default;
};

namespace Scripture {

using Units = std::unordered_set<std::string>;

// The adjacent pairs of the text's content characters (Hangul syllables, letters, marks and
// digits; everything else skipped), case kept.
Units bigrams(std::string_view text);
// The adjacent pairs of the text's lower-cased words ("for god", "god so"); apostrophes dropped.
Units wordPairs(std::string_view text);

// A run of consecutive verses, first and last inclusive, with its score.
struct Run {
    double precision = 0.0;
    double recall = 0.0;
    std::size_t first = 0;
    std::size_t last = 0;
};
// The units of the run of verses first...last.
using RunUnits = std::function<Units(std::size_t first, std::size_t last)>;

// The best-scoring run of one to three consecutive verses (same book and chapter, verse numbers
// one apart) for the line's units; none for empty units or no verses. A later candidate wins when
// its precision is more than 0.02 higher, or within 0.02 with a higher recall.
std::optional<Run> bestRun(const Units& line, const std::vector<PreparedVerse>& verses, const RunUnits& units);

// The verses the line reads: more than five content-character pairs, a best run of at least
// `partialPrecision`, and not a prayer that merely closes like a verse. Whole when precision and
// recall reach 0.7 and the line covers the run (or coverage is not needed, or the line names book,
// chapter and verse). `pairs`, when given, holds one unit set per verse, used instead of the
// verses' own pairs.
std::optional<VerseMatch> match(std::string_view line, const std::vector<PreparedVerse>& verses,
                                double partialPrecision, const std::vector<Units>* pairs, bool wholeNeedsCoverage);

// The part of a verse text, as fractions 0...1 of its content-character pairs, that a heard line
// covers best; 0...1 when nothing can be said.
std::pair<double, double> span(std::string_view heard, std::string_view verseText);
// The words of a verse text between two fractions: the first word taken whole, a last word the
// end cuts left out; trimmed.
std::string slice(std::string_view text, double start, double end);
// True when the span reaches the end of the text, or all it leaves uncovered is "아멘".
bool uncoveredTailIsAmen(std::string_view text, double spanEnd);
// The matched text followed by whatever the heard line says after the matched part.
std::string withHeardTail(std::string_view matched, std::string_view heard);
// The caption of a line that reads the match: the run's Korean text (only the part the line
// covers, for a partial reading), followed by what the line says after it.
std::string readingText(const VerseMatch& match, std::string_view heard);

}  // namespace Scripture
}  // namespace cantavo
