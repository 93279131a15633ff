#pragma once
// Correction suggestions read back from the check notes of a song's lyrics, and applying one. A
// note's plain item (a word the word check did not know) suggests the spelling checker's first
// guess; a cross item ("grase, another copy has grace") suggests the other copies' reading.
// Accepting one puts the replacement into the lyric line and takes the item out of its note, the
// note going when nothing else is left in it.
//
// Lines are counted in the lyrics with CR LF and lone CRs made line feeds, split at line feeds.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {
class SpellChecker;
}

namespace cantavo::SongCorrections {

// Where a suggestion comes from: other copies of the song (how many have the reading), or the
// spelling checker.
struct Source {
    enum class Kind { otherCopies, dictionary };
    Kind kind = Kind::dictionary;
    // For other copies: how many have the reading (1 for "another copy has").
    int copies = 0;

    static Source otherCopies(int count) { return {Kind::otherCopies, count}; }
    static Source dictionary() { return {Kind::dictionary, 0}; }
    bool operator==(const Source&) const = default;
};

struct Suggestion {
    // The lyric line the note speaks of, and the note's own line.
    std::size_t line = 0;
    std::size_t note = 0;
    // The word as the note names it.
    std::string word{};
    // The replacement; none for a plain item without a usable guess.
    std::optional<std::string> suggested{};
    Source source{};

    bool operator==(const Suggestion&) const = default;
};

// A word's replacement, or none.
using Guess = std::function<std::optional<std::string>(std::string_view word)>;

// The suggestions of the notes above the wanted lyric lines (all lines when `only` is none), in
// the order of the notes, and within a note its plain items first, then its cross items.
std::vector<Suggestion> suggestions(std::string_view lyrics, const std::optional<std::set<std::size_t>>& only,
                                    const Guess& guess);
// The lyrics with the suggestion applied; the lyrics unchanged (line endings too) when it no
// longer fits them.
std::string accept(const Suggestion& suggestion, std::string_view lyrics);
// The menu entry of a suggestion: Use “grace” for “grase” (another copy).
std::string label(const Suggestion& suggestion, bool naming);
// The spelling checker's first English guess for a word of English letters; none for a Korean
// word, one with a digit or a sign other than an apostrophe or a hyphen, or one without an ASCII
// letter.
std::optional<std::string> spellingGuess(std::string_view word, SpellChecker& checker);

// The steps, for their tests.

// Which note speaks of which lyric line.
struct NoteOf {
    std::size_t note = 0;
    std::size_t line = 0;
    bool operator==(const NoteOf&) const = default;
};
std::vector<NoteOf> notes(const std::vector<std::string>& lines);

struct Items {
    std::vector<std::string> words{};
    std::vector<std::string> cross{};
    bool operator==(const Items&) const = default;
};
// The plain and cross items of a note (trimmed of spaces and tabs); none when it has neither.
std::optional<Items> itemsOf(std::string_view note);

struct CrossParts {
    std::string word{};
    std::string other{};
    int copies = 1;
    bool operator==(const CrossParts&) const = default;
};
// The word, the other reading and the count of a cross item; none when it cannot be read.
std::optional<CrossParts> crossParts(std::string_view item);

// The line with every whole-word occurrence of `word` (case as written) replaced; none when there
// was none.
std::optional<std::string> replaced(std::string_view word, std::string_view replacement, std::string_view line);

}  // namespace cantavo::SongCorrections
