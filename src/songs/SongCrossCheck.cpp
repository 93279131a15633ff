/*
 * Compares lyrics with other copies of the song and names words that look like slips in check
 * notes, with the copies' reading. Lines become units of words, each with a key of lower-case
 * letters; keys are joined without spaces and compared by edit distance, so case and spacing cost
 * nothing. The nearest stretch of each copy is found by distance alone, and just that stretch gets
 * the alignment that tells which words differ. The copies then vote on each word. Cross items are
 * also read back and stripped here, which the check does first, so it can run on its own output.
 */
#include "songs/SongCrossCheck.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "songs/CheckNotes.h"
#include "songs/SongImport.h"
#include "songs/SongPatterns.h"
#include "worship/songs/SongText.h"

namespace cantavo::SongCrossCheck {
namespace {

using checknotes::isNote;
using checknotes::joined;
using checknotes::split;

// Notes are lines of lyrics that came from outside: the pattern runs under the work limit for
// outside text, and running out of it reads as no item.
const Regex& crossItem() {
    // The separator belongs to the front of a match, so that items in a row all match: in "a,
    // another copy has b, c, another copy has d" the second match starts at the comma after b. A
    // reading cannot hold a comma, which is what ends it there.
    static const Regex pattern(R"((?:^|, )[^,()]+, (?:another copy has|\d+ other copies have) [^,()]+)",
                               {.timeLimit = Regex::kOutsideTimeLimit});
    return pattern;
}

std::vector<Regex::Match> itemMatches(std::string_view rest) {
    // Every item says what other copies have; most notes name only words.
    if (rest.find("another copy has") == std::string_view::npos && rest.find("other copies have") == std::string_view::npos) {
        return {};
    }
    try {
        return crossItem().allMatches(rest);
    } catch (const Regex::TimedOut&) {
        return {};
    }
}

// The cast is needed because a plain char may be signed, and bytes above 0x7F would then be
// negative and pass the test.
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

std::string_view withoutPrefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// Stops at a byte that cannot be read, which stays in the text.
std::string withoutLeadingWhiteSpace(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto scalar = codepoints::scalarAt(text, at);
        if (!scalar.wellFormed || !u_isUWhiteSpace(scalar.value)) break;
        at = scalar.end;
    }
    return std::string(text.substr(at));
}

// Combining marks are not among these, so an accent written as its own scalar drops out of a
// word's key.
bool isLetterOrNumberCategory(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool hasAsciiDigit(std::u32string_view key) { return std::any_of(key.begin(), key.end(), isAsciiDigit); }

bool hasSyllable(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || codepoints::isHangulSyllable(c); });
    return found;
}

// A scalar lower-cased alone: the first scalar of its full lower-case mapping in the root locale.
UChar32 lowerAlone(UChar32 c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = u_strToLower(lower, 8, source, length, "", &status);
    // A failed mapping leaves the scalar as it is. On success one scalar is returned even when
    // there are more: U+0130 gives an i and a combining dot, and the i is kept.
    if (U_FAILURE(status) || written <= 0) return c;
    UChar32 first = 0;
    int32_t at = 0;
    U16_NEXT(lower, at, written, first);
    return first;
}

bool isWhiteSpaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

std::string trimmedWhiteSpace(std::string_view text) { return text::trimmed(text); }

// No space goes between the words, so "any more" and "anymore" have the same key.
std::u32string joinedKey(const std::vector<Word>& words) {
    std::u32string key;
    for (const Word& word : words) key += word.key;
    return key;
}

// The letters of words one after the other, and for each letter the index of its word.
struct Spelled {
    std::u32string chars;
    std::vector<std::size_t> of;
};

// The words "oh" and "my" give the letters "ohmy" and the indexes 0, 0, 1, 1, by which reading
// gets from an aligned letter back to its word.
Spelled spelled(const std::vector<const Word*>& words) {
    Spelled out;
    for (std::size_t w = 0; w < words.size(); ++w) {
        out.chars += words[w]->key;
        out.of.insert(out.of.end(), words[w]->key.size(), w);
    }
    return out;
}

// The distance of a text to a pattern of 1 to 64 letters, a column of the table at a time in the
// bits of two words (Myers, in Hyyrö's form for whole strings): a 40-letter key takes 40 steps
// instead of 1,600 cells.
int distanceInBits(std::u32string_view text, std::u32string_view pattern) {
    const std::size_t m = pattern.size();
    // Which positions of the pattern hold each of its letters, in a small open-addressed table.
    constexpr std::size_t kSlots = 256;
    // At most 64 of the 256 slots are taken, so the search for a letter always comes to an end.
    std::array<char32_t, kSlots> letter{};
    std::array<std::uint64_t, kSlots> positions{};
    std::array<bool, kSlots> used{};
    auto slotOf = [&](char32_t c) {
        std::size_t slot = (static_cast<std::uint32_t>(c) * 2654435761u) >> 24;
        while (used[slot] && letter[slot] != c) slot = (slot + 1) % kSlots;
        return slot;
    };
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t slot = slotOf(pattern[i]);
        used[slot] = true;
        letter[slot] = pattern[i];
        positions[slot] |= std::uint64_t{1} << i;
    }
    // This bit stands for the last row of the table, where the distance is read. The pattern must
    // not be empty, or the shift by m - 1 would be out of range; a shift by 64 would be too, hence
    // the separate case for m == 64 below.
    const std::uint64_t last = std::uint64_t{1} << (m - 1);
    std::uint64_t plus = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
    std::uint64_t minus = 0;
    // The column before any text: the empty text is m edits away from the pattern, and each row is
    // one more than the row above it, which is why all m bits of plus are set.
    int score = static_cast<int>(m);
    for (const char32_t c : text) {
        const std::size_t slot = slotOf(c);
        // The bits of eq are the rows whose letter matches. The addition below carries through
        // runs of plus bits, which takes a match down the column in one step instead of row by
        // row.
        const std::uint64_t eq = used[slot] ? positions[slot] : 0;
        const std::uint64_t xv = eq | minus;
        const std::uint64_t xh = (((eq & plus) + plus) ^ plus) | eq;
        std::uint64_t horizontalPlus = minus | ~(xh | plus);
        std::uint64_t horizontalMinus = plus & xh;
        // The last row changes by at most one with each letter of the text, so the score follows
        // it without a table.
        if (horizontalPlus & last) ++score;
        else if (horizontalMinus & last) --score;
        // The 1 shifted in is the top row, which grows by one with each letter of the text;
        // without it the pattern could begin anywhere in the text at no cost. Bits above the last
        // row may be set, but carries and shifts move upwards only, so they never change the
        // score.
        horizontalPlus = (horizontalPlus << 1) | 1;
        horizontalMinus <<= 1;
        plus = horizontalMinus | ~(xv | horizontalPlus);
        minus = horizontalPlus & xv;
    }
    return score;
}

// The distance, or any number of at least `limit` when it is that far: the row is given up once
// every cell of it reaches the limit, since no later row can come in under it.
int distanceBelow(std::u32string_view a, std::u32string_view b, int limit) {
    // Common ends cost nothing and change no distance.
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    // The shorter text becomes the pattern: with up to 64 letters it fits the bits of one word,
    // and otherwise it keeps the row below short.
    if (a.size() < b.size()) std::swap(a, b);
    if (b.empty()) return static_cast<int>(a.size());
    // Each letter of extra length costs at least one edit.
    if (static_cast<int>(a.size() - b.size()) >= limit) return limit;
    if (b.size() <= 64) return distanceInBits(a, b);
    // The row is kept between calls on a thread to save allocations; each call fills it anew.
    thread_local std::vector<int> row;
    row.resize(b.size() + 1);
    for (std::size_t c = 0; c <= b.size(); ++c) row[c] = static_cast<int>(c);
    for (std::size_t r = 1; r <= a.size(); ++r) {
        // The value up and to the left has to be saved, since the row is overwritten in place.
        int diagonal = row[0];
        row[0] = static_cast<int>(r);
        int smallest = row[0];
        const char32_t letter = a[r - 1];
        for (std::size_t c = 1; c <= b.size(); ++c) {
            const int up = row[c];
            const int cell = std::min({up + 1, row[c - 1] + 1, diagonal + (letter == b[c - 1] ? 0 : 1)});
            diagonal = up;
            row[c] = cell;
            smallest = std::min(smallest, cell);
        }
        if (smallest >= limit) return limit;
    }
    return row[b.size()];
}

// The pattern of a section-label line, after the clean-up of isLabel.
const Regex& labels() {
    // Anchored at both ends, so a lyric line that merely begins with such a word is no label. A
    // number may follow, as in "verse 2".
    static const Regex pattern(
        "^(verse|v|pre-? ?chorus|pc|chorus|c|후렴구?|코러스|bridge|b|브릿지|브리지|tag|t|태그|ending|엔딩|vamp|intro|"
        "인트로|outro|아웃트로|interlude|간주|instrumental|turn ?around|blank) *[0-9]*$|^[0-9]+ *절$",
        songpatterns::kOutside);
    return pattern;
}

const Regex& trailingRemark() {
    static const Regex pattern(R"( *\([^()]*\) *$)", songpatterns::kOutside);
    return pattern;
}

const Regex& labelPunctuation() {
    static const Regex pattern(R"(^[ :.\-\[\]()]+|[ :.\-\[\]()]+$)", songpatterns::kOutside);
    return pattern;
}

std::u32string withoutEndApostrophes(std::u32string_view key) {
    while (!key.empty() && key.front() == U'\'') key.remove_prefix(1);
    while (!key.empty() && key.back() == U'\'') key.remove_suffix(1);
    return std::u32string(key);
}

// Takes whole keys without their end apostrophes, so "'til" has to arrive as "til" to be found in
// a set.
bool equalWords(const std::u32string& a, const std::u32string& b) {
    static const std::vector<std::vector<std::u32string>> sets{{U"oh", U"o"}, {U"til", U"till"}};
    for (const auto& set : sets) {
        if (std::find(set.begin(), set.end(), a) != set.end() && std::find(set.begin(), set.end(), b) != set.end()) {
            return true;
        }
    }
    return false;
}

// Taking the earliest place for each letter is enough, since it leaves the most room for the
// letters after it.
bool isSubsequence(std::u32string_view part, std::u32string_view whole) {
    std::size_t at = 0;
    for (char32_t c : whole) {
        if (at < part.size() && part[at] == c) ++at;
    }
    return at == part.size();
}

std::u32string withoutApostrophes(std::u32string_view key) {
    std::u32string out;
    for (char32_t c : key) {
        if (c != U'\'') out += c;
    }
    return out;
}

// The item a mark writes into its note.
std::string itemOf(const Mark& mark) {
    // This wording is a format: the item pattern finds it and SongCorrections::crossParts takes it
    // apart, so a change here has to be made there too.
    const std::string says = mark.copies == 1 ? "another copy has" : std::to_string(mark.copies) + " other copies have";
    return mark.word + ", " + says + " " + mark.other;
}

}  // namespace

// Makes the key by which words are compared. What is neither a letter, a number nor an apostrophe
// drops out and curly quotes become straight, so "Grace," and "grace" share a key.
std::u32string letters(std::string_view word) {
    std::u32string out;
    out.reserve(word.size());
    codepoints::forEach(word, [&](UChar32 scalar, std::size_t, std::size_t) {
        UChar32 c = scalar;
        if (c == 0x2018 || c == 0x2019) c = '\'';
        else c = lowerAlone(c);
        if (c == '\'') {
            out += U'\'';
            return;
        }
        if (!isLetterOrNumberCategory(c)) return;
        if (codepoints::isHangulSyllable(c)) {
            // A syllable is split into its jamo, so that one wrong jamo costs one edit and not a
            // whole syllable. For 한, U+D55C, s is 10588: 10588 / 588 = 18 gives U+1112, the
            // remainder 4 / 28 = 0 gives U+1161, and 10588 % 28 = 4 gives the final U+11AB. A
            // remainder of 0 means there is no final.
            const auto s = static_cast<char32_t>(c - 0xAC00);
            out += static_cast<char32_t>(0x1100 + s / 588);
            out += static_cast<char32_t>(0x1161 + (s % 588) / 28);
            if (s % 28 != 0) out += static_cast<char32_t>(0x11A7 + s % 28);
            return;
        }
        out += static_cast<char32_t>(c);
    });
    return out;
}

int distance(std::u32string_view a, std::u32string_view b) {
    // With the largest int as the limit no row is given up early, so the distance is exact.
    return distanceBelow(a, b, std::numeric_limits<int>::max());
}

std::string shown(std::string_view token) {
    return std::string(codepoints::trimmedWhere(
        token, [](UChar32 c) { return !isLetterOrNumberCategory(c) && c != 0x27 && c != 0x2019; }));
}

// Round and square brackets share one depth. A closing bracket without an opening one stays in the
// text, while an opening one that is never closed drops the rest of the line.
std::string bare(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t depth = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (c == '(' || c == '[') {
            ++depth;
            return;
        }
        if ((c == ')' || c == ']') && depth > 0) {
            --depth;
            return;
        }
        if (depth == 0) out.append(text.substr(from, to - from));
    });
    return out;
}

std::vector<Word> words(std::string_view line) {
    const std::string text = bare(line);
    std::vector<Word> out;
    std::size_t start = 0;
    bool inToken = false;
    auto take = [&](std::size_t end) {
        const std::string_view token = std::string_view(text).substr(start, end - start);
        std::u32string key = letters(token);
        // Numbers alone and repeat signs are not sung: "2. Amazing grace x2" leaves two words,
        // with the keys amazing and grace.
        if (key.empty() || std::all_of(key.begin(), key.end(), isAsciiDigit)) return;
        if (key.size() > 1 && key[0] == U'x' && std::all_of(key.begin() + 1, key.end(), isAsciiDigit)) return;
        out.push_back({shown(token), std::move(key)});
    };
    codepoints::forEach(text, [&](UChar32 c, std::size_t from, std::size_t) {
        const bool blank = isWhiteSpaceOrNewline(c);
        if (blank && inToken) take(from);
        if (!blank && !inToken) start = from;
        inToken = !blank;
    });
    // The last word has no blank after it to end it.
    if (inToken) take(static_cast<std::size_t>(codepoints::readableLength(text)));
    return out;
}

bool isLabel(std::string_view line) {
    try {
        // The remark has to go before the punctuation, which would take its closing parenthesis
        // and leave "Chorus (x2" behind. So "Chorus (x2)" comes down to "chorus", and "[Verse 1]"
        // to "verse 1".
        std::string rest = trailingRemark().replaceAll(trimmedWhiteSpace(line), "");
        rest = text::lowercased(labelPunctuation().replaceAll(rest, ""));
        if (rest.empty()) return false;
        std::size_t scalars = 0;
        codepoints::forEach(rest, [&](UChar32, std::size_t, std::size_t) { ++scalars; });
        return scalars <= 16 && labels().search(rest);
    } catch (const Regex::TimedOut&) {
        // Running out of time reads as no label, so the line is compared like any lyric line.
        return false;
    }
}

namespace {

// The first `most` compared lines.
std::vector<Unit> unitsUpTo(const std::vector<std::string>& lines, std::size_t most) {
    std::vector<Unit> out;
    for (std::size_t k = 0; k < lines.size() && out.size() < most; ++k) {
        const std::string trimmed = trimmedWhiteSpace(lines[k]);
        if (trimmed.empty() || songpatterns::isWhollyInParentheses(trimmed) || isLabel(trimmed)) continue;
        std::vector<Word> found = words(trimmed);
        if (found.empty()) continue;
        std::size_t letterCount = 0;
        for (const Word& word : found) letterCount += word.key.size();
        // Lyrics pasted without line breaks: no sung line comes near this length.
        if (letterCount > kLongestUnit) continue;
        // The index k counts skipped lines too, so a unit points into the list it was made from.
        // One Hangul syllable makes the whole line Korean, and such lines are compared with Korean
        // lines only.
        out.push_back({k, std::move(found), hasSyllable(trimmed)});
    }
    return out;
}

}  // namespace

std::vector<Unit> units(const std::vector<std::string>& lines) {
    return unitsUpTo(lines, std::numeric_limits<std::size_t>::max());
}

// Keeps the full table, because the path back through it is needed and not just the distance. The
// operations come out from the end of the texts to their start; reading does not depend on their
// order.
std::vector<Op> align(std::u32string_view a, std::u32string_view b) {
    const std::size_t rows = a.size() + 1;
    const std::size_t columns = b.size() + 1;
    std::vector<int> table(rows * columns);
    auto at = [&](std::size_t r, std::size_t c) -> int& { return table[r * columns + c]; };
    for (std::size_t c = 0; c < columns; ++c) at(0, c) = static_cast<int>(c);
    for (std::size_t r = 1; r < rows; ++r) {
        at(r, 0) = static_cast<int>(r);
        for (std::size_t c = 1; c < columns; ++c) {
            at(r, c) = std::min({at(r - 1, c) + 1, at(r, c - 1) + 1, at(r - 1, c - 1) + (a[r - 1] == b[c - 1] ? 0 : 1)});
        }
    }
    std::vector<Op> ops;
    ops.reserve(std::max(a.size(), b.size()));
    std::size_t r = a.size();
    std::size_t c = b.size();
    while (r > 0 || c > 0) {
        // Pairing two letters goes before dropping one where both lead to the same distance, so a
        // changed letter gets a counterpart: in "grase" and "grace" the s is paired with the c.
        if (r > 0 && c > 0 && at(r, c) == at(r - 1, c - 1) + (a[r - 1] == b[c - 1] ? 0 : 1)) {
            ops.push_back({r - 1, c - 1, a[r - 1] == b[c - 1]});
            --r;
            --c;
        } else if (r > 0 && at(r, c) == at(r - 1, c) + 1) {
            ops.push_back({r - 1, std::nullopt, false});
            --r;
        } else {
            // In the first column the branch above always holds, so c is above 0 here.
            ops.push_back({std::nullopt, c - 1, false});
            --c;
        }
    }
    return ops;
}

// Aligns the line, together with the neighbour its window took in, with the copy's words and finds
// the copy's counterpart of each word that differs. The length n and the number of edits d cover
// the neighbour too, but differences are reported for the line's own words alone.
Reading reading(const std::vector<Word>& line, const std::vector<Word>& before, const std::vector<Word>& after,
                const std::vector<Word>& copy) {
    std::vector<const Word*> songSide;
    for (const auto* part : {&before, &line, &after}) {
        for (const Word& word : *part) songSide.push_back(&word);
    }
    std::vector<const Word*> copySide;
    for (const Word& word : copy) copySide.push_back(&word);
    const Spelled song = spelled(songSide);
    const Spelled other = spelled(copySide);
    const std::vector<Op> ops = align(song.chars, other.chars);

    Reading out;
    out.n = static_cast<int>(std::max(song.chars.size(), other.chars.size()));
    std::vector<bool> touched(songSide.size(), false);
    // The sets keep word indexes in ascending order, so a counterpart of several words is put
    // together in the copy's order.
    std::vector<std::set<std::size_t>> copyWordsOf(songSide.size());
    std::vector<std::set<std::size_t>> songWordsOf(copySide.size());
    for (const Op& op : ops) {
        if (!op.same) ++out.d;
        if (op.i && !op.same) touched[song.of[*op.i]] = true;
        if (op.i && op.j) {
            copyWordsOf[song.of[*op.i]].insert(other.of[*op.j]);
            songWordsOf[other.of[*op.j]].insert(song.of[*op.i]);
        }
    }
    // A copy letter the song lacks touches the song word its copy word stands for.
    for (const Op& op : ops) {
        // This needs the pairs of the whole alignment, hence a second loop.
        if (op.i || !op.j) continue;
        const auto& paired = songWordsOf[other.of[*op.j]];
        if (!paired.empty()) touched[*paired.begin()] = true;
    }
    const std::size_t first = before.size();
    for (std::size_t k = 0; k < line.size(); ++k) {
        const std::size_t w = first + k;
        // A word without a single paired letter has no counterpart in the copy, so there is no
        // reading to offer for it.
        if (!touched[w] || copyWordsOf[w].empty()) continue;
        std::vector<Word> counterpart;
        std::u32string key;
        for (std::size_t c : copyWordsOf[w]) {
            counterpart.push_back(*copySide[c]);
            key += copySide[c]->key;
        }
        if (key != line[k].key) out.differs.emplace(k, std::move(counterpart));
    }
    return out;
}

// Copies break their lines in other places, so the line is tried against one, two or three lines
// of the copy in a row, and joined to its later or earlier neighbour against one. The smallest
// distance wins, and the window tried first wins a tie. There is no reading when no window comes
// near in length.
std::optional<Reading> best(const Unit& unit, const Unit* earlier, const Unit* later, const std::vector<Unit>& copy) {
    std::vector<const Unit*> candidates;
    std::vector<std::u32string> keys;
    for (const Unit& other : copy) {
        if (other.korean != unit.korean) continue;
        candidates.push_back(&other);
        keys.push_back(joinedKey(other.words));
    }
    const std::u32string lineKey = joinedKey(unit.words);
    const std::u32string laterKey = later ? joinedKey(later->words) : std::u32string();
    const std::u32string earlierKey = earlier ? joinedKey(earlier->words) : std::u32string();

    // A window: the copy's candidates [from, from + count) against the line with the later or the
    // earlier unit beside it.
    struct Window {
        std::size_t from = 0;
        std::size_t count = 1;
        bool withLater = false;
        bool withEarlier = false;
    };
    std::optional<Window> winner;
    int bestDistance = std::numeric_limits<int>::max();
    std::u32string songSide;
    std::u32string copySide;
    auto tryWindow = [&](const Window& window) {
        songSide = window.withEarlier ? earlierKey + lineKey : lineKey;
        if (window.withLater) songSide += laterKey;
        copySide.clear();
        for (std::size_t c = window.from; c < window.from + window.count; ++c) copySide += keys[c];
        const std::size_t l1 = songSide.size();
        const std::size_t l2 = copySide.size();
        const std::size_t gap = l1 > l2 ? l1 - l2 : l2 - l1;
        // Windows too unlike in length are passed over before any distance is computed: 20 letters
        // against 30 are tried, since 3 * 10 is not above 30, but 19 against 30 are not, since 3 *
        // 11 is.
        if (3 * gap > std::max(l1, l2)) return false;
        // The best distance so far is the limit, so a worse window is given up early; the number
        // returned for it is no smaller and cannot win.
        const int d = distanceBelow(songSide, copySide, bestDistance);
        if (d < bestDistance) {
            bestDistance = d;
            winner = window;
        }
        return bestDistance == 0;
    };
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (tryWindow({c, 1, false, false})) break;
        if (c + 1 < candidates.size() && tryWindow({c, 2, false, false})) break;
        if (c + 2 < candidates.size() && tryWindow({c, 3, false, false})) break;
        if (later && tryWindow({c, 1, true, false})) break;
        if (earlier && tryWindow({c, 1, false, true})) break;
    }
    if (!winner) return std::nullopt;
    std::vector<Word> copyWords;
    for (std::size_t c = winner->from; c < winner->from + winner->count; ++c) {
        copyWords.insert(copyWords.end(), candidates[c]->words.begin(), candidates[c]->words.end());
    }
    // A window takes in a neighbour only where there is one, so neither pointer is null when it is
    // used below.
    static const std::vector<Word> none;
    return reading(unit.words, winner->withEarlier ? earlier->words : none, winner->withLater ? later->words : none,
                   copyWords);
}

// Tells a likely typing slip from another wording. A Korean word may stand against several words
// of the copy, since spacing varies; in other lines exactly one has to match it.
bool slip(std::u32string_view key, const std::vector<Word>& counterpart, bool korean) {
    if (!korean && counterpart.size() != 1) return false;
    if (counterpart.empty()) return false;
    std::u32string r;
    for (const Word& word : counterpart) r += word.key;
    const std::u32string songBare = withoutEndApostrophes(key);
    const std::u32string copyBare = withoutEndApostrophes(r);
    if (songBare == copyBare) return false;
    if (hasAsciiDigit(r)) return false;
    if (equalWords(songBare, copyBare)) return false;
    // A dropped letter written as an apostrophe ("lovin'" for "loving") is no slip.
    if (key.find(U'\'') != std::u32string_view::npos && r.find(U'\'') == std::u32string::npos) {
        const std::u32string plain = withoutApostrophes(key);
        if (plain.size() < r.size() && isSubsequence(plain, r)) return false;
    }
    const int d = distance(key, r);
    const auto longest = static_cast<int>(std::max(key.size(), r.size()));
    // A third of the longer key may differ: "grase" and "grace" have 5 letters, so 5 / 3 = 1 edit
    // is allowed, and 8 letters allow 2. Below 3 letters the division would give 0, so one edit is
    // allowed there.
    return longest < 3 ? d <= 1 : d <= longest / 3;
}

Result check(std::string_view lyrics, const std::vector<std::string>& copies) {
    // Old cross items out, so that a check of its own output does not pile them up.
    std::vector<std::string> cleaned;
    for (std::string& line : SongText::lines(lyrics)) {
        const std::string trimmed = trimmedWhiteSpace(line);
        if (!isNote(trimmed)) {
            cleaned.push_back(std::move(line));
            continue;
        }
        const std::optional<std::string> kept = withoutCross(trimmed);
        if (!kept) continue;
        // A note that lost nothing goes on as the line it was, with the blanks around it.
        cleaned.push_back(*kept != trimmed ? *kept : std::move(line));
    }

    const std::vector<Unit> song = units(cleaned);
    std::vector<std::u32string> songKeys;
    for (const Unit& unit : song) songKeys.push_back(joinedKey(unit.words));
    const std::set<std::u32string> songLines(songKeys.begin(), songKeys.end());

    Result result;
    std::vector<std::vector<Unit>> compared;
    // The joined keys of each compared copy's Korean lines and of its other lines.
    std::vector<std::set<std::u32string>> koreanLines;
    std::vector<std::set<std::u32string>> otherLines;
    for (const std::string& copy : copies) {
        // A whole page of text: its first lines are where the song stands, if anywhere.
        std::vector<Unit> copyUnits = unitsUpTo(SongText::lines(copy), kMostCopyUnits);
        if (copyUnits.empty()) continue;
        std::set<std::u32string> lines;
        std::set<std::u32string> korean;
        std::set<std::u32string> other;
        for (const Unit& unit : copyUnits) {
            std::u32string key = joinedKey(unit.words);
            lines.insert(key);
            (unit.korean ? korean : other).insert(std::move(key));
        }
        // A copy with the same set of lines has no difference to show. It is left out of the count
        // of compared copies as well; the order and repetition of lines play no part.
        if (lines == songLines) continue;
        compared.push_back(std::move(copyUnits));
        koreanLines.push_back(std::move(korean));
        otherLines.push_back(std::move(other));
    }
    result.compared = static_cast<int>(compared.size());

    std::map<std::size_t, std::vector<Mark>> marksOfLine;
    for (std::size_t u = 0; u < song.size(); ++u) {
        const Unit& unit = song[u];
        // The test for an agreeing copy below asks for six letters per edit, and shorter lines are
        // not checked at all.
        if (songKeys[u].size() < 6) continue;
        const Unit* earlier = nullptr;
        // The neighbours are the nearest units of the same script, so in a song with alternating
        // languages a Korean line is joined to a Korean one.
        for (std::size_t e = u; e-- > 0;) {
            if (song[e].korean == unit.korean) {
                earlier = &song[e];
                break;
            }
        }
        const Unit* later = nullptr;
        for (std::size_t l = u + 1; l < song.size(); ++l) {
            if (song[l].korean == unit.korean) {
                later = &song[l];
                break;
            }
        }
        std::vector<Reading> readings;
        for (std::size_t c = 0; c < compared.size(); ++c) {
            // A copy that has the line as it is reads it at distance 0, whichever window that is:
            // such a reading differs on no word, and so rules out every mark of the line.
            const auto& sameLines = unit.korean ? koreanLines[c] : otherLines[c];
            if (sameLines.count(songKeys[u])) {
                readings.push_back({0, static_cast<int>(songKeys[u].size()), {}});
                continue;
            }
            // A copy in which no window fits adds no reading, so it speaks neither for nor against
            // a mark.
            if (auto found = best(unit, earlier, later, compared[c])) readings.push_back(std::move(*found));
        }
        std::vector<Mark>& marks = marksOfLine[unit.line];
        for (std::size_t k = 0; k < unit.words.size(); ++k) {
            const Word& word = unit.words[k];
            if (hasAsciiDigit(word.key)) continue;
            bool consistent = true;
            std::vector<const Reading*> agreeing;
            for (const Reading& r : readings) {
                const auto differs = r.differs.find(k);
                // A copy that is near the line as a whole and shows no difference on this word
                // backs the song, and one such copy rules the mark out. With n = 24 that holds up
                // to d = 8.
                if (r.n >= 3 * r.d && differs == r.differs.end()) consistent = false;
                // To speak for a change a copy has to be nearer still: at most 3 edits and six
                // letters for each, so d = 3 needs n of 18 or more.
                if (r.d >= 1 && r.d <= 3 && r.n >= 6 * r.d && differs != r.differs.end() &&
                    slip(word.key, differs->second, unit.korean)) {
                    agreeing.push_back(&r);
                }
            }
            if (agreeing.empty() || !consistent) continue;
            // Readings are counted as they will be shown, so two that differ in case count apart.
            // On a tie the one found first wins, as max_element returns the first of equals.
            std::vector<std::pair<std::string, int>> counts;
            for (const Reading* r : agreeing) {
                std::vector<std::string> texts;
                for (const Word& other : r->differs.at(k)) texts.push_back(other.text);
                const std::string text = joined(texts, " ");
                auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == text; });
                if (at == counts.end()) counts.emplace_back(text, 1);
                else ++at->second;
            }
            const auto winner = std::max_element(counts.begin(), counts.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            // A Korean word needs two copies that agree: Korean lyrics are spelled and spaced in
            // more ways than English.
            if (winner->second == 1 && unit.korean) continue;
            Mark mark{unit.line, word.text, winner->first, winner->second};
            // A word that stands twice in the line with the same reading is named once.
            if (std::find(marks.begin(), marks.end(), mark) == marks.end()) marks.push_back(std::move(mark));
        }
    }

    std::vector<std::string> output;
    output.reserve(cleaned.size() + marksOfLine.size());
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        const auto found = marksOfLine.find(i);
        if (found != marksOfLine.end() && !found->second.empty()) {
            const std::vector<Mark>& marks = found->second;
            std::vector<std::string> items;
            for (const Mark& mark : marks) items.push_back(itemOf(mark));
            const std::string above = output.empty() ? std::string() : trimmedWhiteSpace(output.back());
            if (!output.empty() && isNote(above) && !SongImport::aboutTheSong(above)) {
                // The note above is this line's: its other items stay, and a word it named that is
                // marked now is named once, with the copies' reading.
                std::vector<std::string> kept;
                const std::size_t colon = above.find(':');
                if (colon != std::string::npos) {
                    // The length leaves out the closing parenthesis too. With "(check the next
                    // line: teh, grase)" above and a mark on grase, "teh" is kept and "grase,
                    // another copy has grace" follows it.
                    const std::string_view list = std::string_view(above).substr(colon + 1, above.size() - colon - 2);
                    for (const std::string& item : split(list, ", ")) {
                        std::string plain = text::trimmedBlanks(item);
                        if (plain.empty()) continue;
                        if (std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.word == plain; })) {
                            continue;
                        }
                        kept.push_back(std::move(plain));
                    }
                }
                kept.insert(kept.end(), items.begin(), items.end());
                output.back() = std::string(checknotes::kStartOfItems) + joined(kept, ", ") + ")";
            } else {
                output.push_back(std::string(checknotes::kStartOfItems) + joined(items, ", ") + ")");
            }
            for (Mark mark : marks) {
                // The lyric line is added right after this loop, so the current size is its place
                // in the finished lyrics: a first line that gets a new note moves from 0 to 1.
                mark.line = output.size();
                result.marks.push_back(std::move(mark));
            }
        }
        output.push_back(cleaned[i]);
    }
    result.lyrics = SongText::joined(output);
    return result;
}

// Cuts off the 20 characters of "(check the next line" and the closing parenthesis, so the colon
// stays: "(check the next line: teh)" gives ": teh". The result is a view into the note, which has
// to outlive it.
std::string_view noteBody(std::string_view note) {
    // Where the bytes at both cuts are ASCII (and no CR pairs with an LF), every character there is
    // one byte: no mark attaches across a cut, and no prefix before the last one.
    if (note.size() > 21 && isAscii(note[note.size() - 1]) && isAscii(note[note.size() - 2]) &&
        !note.ends_with("\r\n") &&
        std::all_of(note.begin(), note.begin() + 21, [](char c) { return isAscii(c) && c != '\r'; })) {
        return note.substr(20, note.size() - 21);
    }
    const auto characters = text::graphemes(note);
    if (characters.size() <= 21) return {};
    const std::size_t from = static_cast<std::size_t>(characters[20].data() - note.data());
    const std::size_t to = static_cast<std::size_t>(characters.back().data() - note.data());
    return note.substr(from, to - from);
}

std::vector<std::string> crossItems(std::string_view note) {
    std::vector<std::string> items;
    for (const auto& match : itemMatches(noteBody(note))) {
        std::string_view item = match.text();
        // The first item still has the colon in front of it, and a later one its separator.
        item = withoutPrefix(withoutPrefix(item, ", "), ": ");
        items.push_back(withoutLeadingWhiteSpace(item));
    }
    return items;
}

std::optional<std::string> withoutCross(std::string_view note) {
    const std::string rest = withoutLeadingWhiteSpace(withoutPrefix(noteBody(note), ":"));
    if (rest.empty() || SongImport::aboutTheSong(note)) return std::string(note);
    std::string remaining;
    std::size_t at = 0;
    for (const auto& match : itemMatches(rest)) {
        // What stands between the matches is kept. Taking out a first item leaves a separator in
        // front, which is cut below: "grase, another copy has grace, teh" gives ", teh" and then
        // "teh".
        remaining.append(rest, at, match.start() - at);
        at = match.end();
    }
    remaining.append(rest, at);
    const std::string result = text::trimmed(withoutPrefix(remaining, ", "));
    // With nothing taken out the note comes back exactly as given, by which the check knows that
    // it can keep the line.
    if (result == rest) return std::string(note);
    // No value tells the caller that nothing is left to say and the whole note can go.
    if (result.empty()) return std::nullopt;
    return std::string(checknotes::kStartOfItems) + result + ")";
}

}  // namespace cantavo::SongCrossCheck
