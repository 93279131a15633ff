#pragma once
// The song library's search, as the operator types: texts are compared without blanks and in
// lower case; Korean may be typed as initial consonants only (ㅈㄴ finds 주님), and the last
// syllable may still be in composition in the input method (학 on the way to 하기 finds 하기). The
// answer is ranked: the title's start first, then the title elsewhere, the first line's start, the
// first line elsewhere, then the lyrics.
//
// Characters are compared as a reader sees them (extended grapheme clusters), two characters being
// equal when they are canonically equivalent. Everything here runs on the main executor.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/BoundThread.h"
#include "worship/songs/LibrarySong.h"

namespace cantavo::SongSearch {

// The 19 initial consonants as compatibility jamo (ㄱ U+3131 ... ㅎ U+314E), in the order of the
// initial index of the Hangul syllable block.
const std::array<char32_t, 19>& consonants();

// One character of a text as the search compares it.
struct Character {
    // Its scalar, when it is written as exactly one.
    char32_t scalar = 0;
    // The scalar of its composed form (NFC), when that is one scalar; 0 otherwise.
    char32_t key = 0;
    // Its composed form, when that is more than one scalar.
    std::string composed{};

    // Canonically equivalent characters are equal.
    bool operator==(const Character& other) const {
        return key == other.key && (key != 0 || composed == other.composed);
    }
};

// The characters of a text.
std::vector<Character> characters(std::string_view text);

// Every LINE SEPARATOR read as a space, then every space, tab and no-break space removed, then
// lower-cased (the locale plays no part). Accents, widths and punctuation stay as typed.
std::string tight(std::string_view text);
// The text without its space, tab and no-break space characters; case untouched.
std::string blankless(std::string_view text);
// The bytes without every 0x20 and 0x09 and every 0xC2 0xA0.
std::string blanklessBytes(std::string_view bytes);
// The lyrics' first line: the first line with Hangul that is not empty, not a note in
// parentheses and not a section label; else the first such line without Hangul; else none.
std::optional<std::string> firstLine(std::string_view lyrics);

// A query character against a text character: equal, or an initial consonant and a syllable
// beginning with it.
bool matches(const Character& q, const Character& t);
// The last query character against the text character at `k`, allowing for a last syllable still
// in composition: its final consonant may yet move to the next syllable.
bool lastMatches(const Character& q, std::size_t k, const std::vector<Character>& text);
// Where the query stands in the text: 0 at its start, 1 elsewhere, nothing when it does not.
std::optional<int> titleMatch(const std::vector<Character>& text, const std::vector<Character>& query);

// A typed query prepared for matching.
struct Query {
    // Its tight text.
    std::string text{};
    std::vector<Character> characters{};
    // Some character is one compatibility consonant (U+3131 to U+314E).
    bool hasConsonant = false;

    static Query of(std::string_view typed);
};

// The positions of the songs matching a typed query, in the order of the answer, computed from
// scratch. An empty query matches every song, sorted by title as a file browser of the user's
// locale sorts.
std::vector<std::size_t> findAt(std::string_view query, const std::vector<LibrarySong>& library);
// The songs matching a typed query, ranked, computed from scratch: the Add Song sheet's list.
std::vector<LibrarySong> find(std::string_view query, const std::vector<LibrarySong>& library);

// The search index of one library: what each song's matching needs, prepared once. Never changes
// once built.
class Index {
public:
    Index() = default;
    explicit Index(std::vector<LibrarySong> songs);

    const std::vector<LibrarySong>& songs() const { return songs_; }
    // The title key of every song.
    const std::unordered_set<std::string>& titleKeys() const { return titleKeys_; }

    // The ranked matches of a search, and after them the songs whose title or lyrics contain the
    // search as the user's locale compares text without regard to case. A search with no
    // characters gives the library as it is.
    std::vector<LibrarySong> found(std::string_view search) const;
    // The same answer as positions in songs().
    std::vector<std::size_t> foundAt(std::string_view search) const;

private:
    struct Entry {
        std::vector<Character> title;
        std::optional<std::vector<Character>> firstLine;
        std::string lyrics;
        std::string lyricsBytes;
        std::array<std::string, 4> texts;
        std::array<std::string, 4> folded;
        // The blankless folded lyrics are the same bytes as `lyricsBytes` (case folding lowers
        // them alike, and every blank stood alone).
        bool foldedLyricsAreLowered = false;
    };

    std::vector<LibrarySong> songs_;
    std::unordered_set<std::string> titleKeys_;
    std::vector<Entry> entries_;
};

// The Songs window's memo: the index of the library it was built from and the last answer.
class Cache {
public:
    // The answer for the library and the search; the index and the last answer are reused while
    // the library stays equal. Valid until the next call.
    const std::vector<LibrarySong>& found(const std::vector<LibrarySong>& library, std::string_view search);
    // The library's index, rebuilt only when the library differs from the one it was built from
    // (every field of every song compared); a rebuild forgets the last search.
    const Index& index(const std::vector<LibrarySong>& library);

private:
    BoundThread thread_;
    bool built_ = false;
    Index index_;
    std::optional<std::string> search_;
    std::vector<LibrarySong> result_;
};

}  // namespace cantavo::SongSearch
