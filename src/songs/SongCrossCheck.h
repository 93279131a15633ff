#pragma once
// The cross-check of a song's words against other copies of the same song (shared by other
// churches, found on lyric sites). Each lyric line is aligned letter by letter with the best
// matching stretch of each copy; a word that enough copies spell slightly otherwise (a near miss,
// never a different word) gets a check note above its line, "(check the next line: grase, another
// copy has grace)". Words are compared as folded letters: lower case, letters and digits only, a
// Hangul syllable as its two or three jamo.
//
// A check note's items: "(check the next line: teh, another copy has the)" names a word of the line
// below and what other copies of the song have in its place (a cross item); its other items are
// words the word check could not read, or say where the whole song came from.
//
// Every function here is pure and may be called from any thread.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo::SongCrossCheck {

// One marked word.
struct Mark {
    // The index of the marked lyric line in the checked lyrics split at "\n".
    std::size_t line = 0;
    // The song's word as shown.
    std::string word{};
    // What the copies have in its place: their words, joined by single spaces.
    std::string other{};
    // How many copies have it (at least 1).
    int copies = 1;

    bool operator==(const Mark&) const = default;
};

struct Result {
    // The song's lyrics with the check notes written in, lines joined by "\n".
    std::string lyrics{};
    // The marked words in the order of the lines, and within a line in the order of its words.
    std::vector<Mark> marks{};
    // How many copies were compared: those whose lines differ from the song's.
    int compared = 0;

    bool operator==(const Result&) const = default;
};

// A compared word: as shown, and its folded letters.
struct Word {
    std::string text{};
    std::u32string key{};

    bool operator==(const Word&) const = default;
};

// A compared lyric line.
struct Unit {
    // The index of the line in the lines it was made from.
    std::size_t line = 0;
    // Never empty.
    std::vector<Word> words{};
    // The line has a Hangul syllable.
    bool korean = false;

    bool operator==(const Unit&) const = default;
};

// One step of a letter alignment: a song letter `i`, a copy letter `j`, or both (a match when
// `same`, else a substitution).
struct Op {
    std::optional<std::size_t> i{};
    std::optional<std::size_t> j{};
    bool same = false;

    bool operator==(const Op&) const = default;
};

// The best match of one copy against one song line.
struct Reading {
    // The letter edit distance between the matched stretches.
    int d = 0;
    // The letter count of the longer stretch.
    int n = 0;
    // By the index of a word of the song line: the copy's words that stand for it, in copy order,
    // where their letters differ from it.
    std::map<std::size_t, std::vector<Word>> differs{};

    bool operator==(const Reading&) const = default;
};

// The lines longest in letters that are compared, and the most lines of a copy that are: lyrics
// pasted without line breaks, or a whole web page, would otherwise hold the check for minutes.
inline constexpr std::size_t kLongestUnit = 1000;
inline constexpr std::size_t kMostCopyUnits = 1000;

// The lyrics with the check notes of the copies' near misses; old cross items are taken out first,
// so that checking the output again gives the same lyrics.
Result check(std::string_view lyrics, const std::vector<std::string>& copies);

// The note's cross items in order, each "<word>, another copy has <text>" or "<word>, <n> other
// copies have <text>"; empty when it has none.
std::vector<std::string> crossItems(std::string_view note);
// The note without its cross items: the note itself when it speaks of the whole song or holds
// none; "(check the next line: " + the other items + ")" when some remain; none when nothing does.
std::optional<std::string> withoutCross(std::string_view note);
// The note without "(check the next line" (its first 20 characters) and its closing character;
// empty when it is not longer than that.
std::string_view noteBody(std::string_view note);

// The word's folded letters: curly apostrophes made straight, each scalar lower-cased alone, only
// letters, digits and apostrophes kept, and Hangul syllables as their jamo.
std::u32string letters(std::string_view word);
// The Levenshtein distance of two letter strings.
int distance(std::u32string_view a, std::u32string_view b);

// The steps of the check, for its tests.

// The token without what is neither letter, digit nor apostrophe at either end.
std::string shown(std::string_view token);
// The text without what stands in round or square brackets, the brackets with it.
std::string bare(std::string_view text);
// The compared words of a line: no empty keys, numbers or repeat counts such as "x2".
std::vector<Word> words(std::string_view line);
// Whether the line is a section label ("Verse 2:", "[Chorus]", "후렴", "2절").
bool isLabel(std::string_view line);
// The compared lines: not empty, not a note in parentheses, not a label, with a word.
std::vector<Unit> units(const std::vector<std::string>& lines);
// The full edit-distance table of song letters `a` against copy letters `b`, walked back from the
// end (the steps come out last first).
std::vector<Op> align(std::u32string_view a, std::u32string_view b);
// The copy's reading of the line's words, with `before` and `after` placed around them on the song
// side.
Reading reading(const std::vector<Word>& line, const std::vector<Word>& before, const std::vector<Word>& after,
                const std::vector<Word>& copy);
// The best stretch of the copy's units for the unit, given its nearest earlier and later units of
// the same script; none when no stretch was compared.
std::optional<Reading> best(const Unit& unit, const Unit* earlier, const Unit* later, const std::vector<Unit>& copy);
// Whether the copy's words are a near miss of the song word's key.
bool slip(std::u32string_view key, const std::vector<Word>& counterpart, bool korean);

}  // namespace cantavo::SongCrossCheck
