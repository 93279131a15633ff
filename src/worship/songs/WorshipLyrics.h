#pragma once
// Pure functions over lyric lines: which lines are Korean and how wide they are, the repeat marks
// song sheets use ("x2", "(3x)", "2번") written out as the lines are sung, the repeat note "(반복)"
// dropped, Korean and English lines paired into slides, and the labels of a song's order matched to
// its section names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Regex.h"
#include "worship/songs/SongText.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo::WorshipLyrics {

// A line with its repeat marks written out.
struct Expanded {
    // On one line.
    std::string inlineText{};
    // The copies of the repeated piece as lines of their own, when one repeated piece would be too
    // wide on one line.
    std::optional<std::vector<std::string>> split{};
    // The count of the line's last repeat mark; 1 without one.
    std::int64_t times = 1;
    bool operator==(const Expanded&) const = default;
};

// The repeat marks written inside lyric lines ("x2", "(3x)", "2번"), compiled once, with the work
// limit of outside text; each alternative has one group for the count.
const Regex& repeatMark();

// True when the text holds a Hangul syllable (U+AC00 to U+D7A3); jamo alone do not count.
bool isKorean(std::string_view text);
// The width of the text in em, for line breaks: 1.0 a Hangul, CJK or full-width code point, 0.28
// a space, 0.6 any other code point.
double ems(std::string_view text);

// Whether the line is Korean as it is sung: without its repeat note and with its repeat marks
// written out, so that "Forever (2번)" or "Lord (반복)" is an English line.
bool isKoreanAsSung(std::string_view line);

// The line without a trailing "(반복)" or "[반복]" and the white space before it.
std::string withoutRepeatNote(const std::string& line);
// The count of a text that is one repeat mark and nothing else ("x3", "(2x)", "2번"): 2 to 8.
std::optional<std::int64_t> repeatTimes(std::string_view text);
// The line with its repeat marks written out.
Expanded expanded(const std::string& line);
// The lines as sung: repeats written out, and a Korean line and its translation repeated together
// sung alternately.
std::vector<NumberedLine> sung(const std::vector<NumberedLine>& lines);
// The slides of one section's lines (notes in brackets and blank lines make none).
std::vector<LyricPair> pairs(const std::vector<NumberedLine>& lines, const SongText::Breaks& breaks);

// A song's section names, for finding many labels among many sections.
class SectionIndex {
public:
    explicit SectionIndex(const std::vector<std::string>& names);
    bool contains(const std::string& name) const { return names_.count(name) > 0; }
    // Whether some name is `base`, a space and a decimal integer (the song numbers that kind).
    bool numbers(const std::string& base) const { return numberedBases_.count(base) > 0; }

private:
    std::unordered_set<std::string> names_;
    std::unordered_set<std::string> numberedBases_;
};

// The section name an order label refers to: the exact name, else for instance "Chorus 2" finds
// an unnumbered "Chorus" when the song numbers no chorus, and "Verse" finds "Verse 1".
std::optional<std::string> sectionFor(const std::string& label, const std::vector<std::string>& names);
std::optional<std::string> sectionFor(const std::string& label, const SectionIndex& names);
// The labels that refer to a section, as section names; every section once when there are none.
std::vector<std::string> order(const std::vector<std::string>& sequence, const std::vector<std::string>& sections);
// The labels that are no cue and refer to no section, each once, in order of first appearance.
std::vector<std::string> unmatched(const std::vector<std::string>& sequence, const std::vector<std::string>& sections);

}  // namespace cantavo::WorshipLyrics
