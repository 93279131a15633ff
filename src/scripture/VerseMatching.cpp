/*
 * Finds the one to three consecutive verses a recognised line reads and shapes the caption from
 * them, holding texts as sorted, duplicate-free vectors of units so that two sets can be compared
 * in one linear pass. match gathers the pairs of line and verses, bestRun scores the runs, and
 * span locates the line within the winner. readingText later applies that span to a wording
 * through slice and lets withHeardTail add the rest of a partial line. Unit vectors passed in must
 * already be in the order makeSet gives them, because counting, merging and the search in span
 * depend on it.
 */
#include "scripture/VerseMatching.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "scripture/PrayerEnding.h"

namespace cantavo {
namespace {

bool isContent(std::int32_t c) {
    return codepoints::isHangulSyllable(c) || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK));
}

// A Unicode scalar is at most 0x10FFFF and fits in 21 bits, so the second character cannot spill
// into the first and two codes are equal only for the same two characters in the same order. Both
// arguments must be non-negative, or sign extension would fill the upper bits.
std::uint64_t pairCode(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(a) << 21) | static_cast<std::uint64_t>(b);
}

// std::unique drops equal neighbours only, so the sort has to come first.
template <class T>
void makeSet(std::vector<T>& units) {
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
}

// The pairs of adjacent scalars among those the test keeps.
template <class Keep>
CharacterPairs pairsOf(std::string_view text, Keep keep) {
    CharacterPairs out;
    // -1 means that no character has been kept yet, so the first one opens a pair without closing
    // one.
    std::int32_t previous = -1;
    codepoints::forEach(text, [&](std::int32_t c, std::size_t, std::size_t) {
        // A skipped character leaves `previous` alone, so a pair reaches across it: with a space
        // or comma between them, 가 and 나 still form one pair.
        if (!keep(c)) return;
        if (previous >= 0) out.push_back(pairCode(previous, c));
        previous = c;
    });
    makeSet(out);
    return out;
}

// Advances whichever side is behind and counts where both agree: {2, 5, 9} and {5, 7, 9} give 2.
// Unsorted input would make it step past matches, and duplicates on both sides would count more
// than once.
template <class T>
std::size_t common(const std::vector<T>& a, const std::vector<T>& b) {
    std::size_t count = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

// A unit found in both inputs comes out once and the order is kept, so the result is a valid set
// that can be merged again.
template <class T>
std::vector<T> merged(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// `units` must hold one set per verse, in the order of `verses`, because the run's indexes are
// used on it unchecked.
template <class T>
std::optional<RunScore> bestRunOver(const std::vector<T>& line, const std::vector<PreparedVerse>& verses,
                                    const std::vector<std::vector<T>>& units) {
    return Scripture::bestRun(line.size(), verses, [&](std::size_t first, std::size_t last) {
        if (first == last) return std::pair{common(line, units[first]), units[first].size()};
        std::vector<T> run = units[first];
        // The sets are merged, not their sizes added, so a unit that two verses share counts once:
        // 20 and 15 units with 3 in common make a run of 32.
        for (std::size_t i = first + 1; i <= last; ++i) run = merged(run, units[i]);
        return std::pair{common(line, run), run.size()};
    });
}

// One Unicode scalar of a text: where it is and whether it is a content character.
struct Scalar {
    std::size_t start = 0;
    std::size_t end = 0;
    bool content = false;
};

std::vector<Scalar> scalarsOf(std::string_view text) {
    std::vector<Scalar> out;
    codepoints::forEach(text, [&](std::int32_t c, std::size_t start, std::size_t end) {
        out.push_back({start, end, isContent(c)});
    });
    return out;
}

std::vector<std::int32_t> contentOf(std::string_view text) {
    std::vector<std::int32_t> out;
    codepoints::forEach(text, [&](std::int32_t c, std::size_t, std::size_t) {
        if (isContent(c)) out.push_back(c);
    });
    return out;
}

}  // namespace

std::string PreparedVerse::reference() const {
    if (book.empty()) return {};
    if (chapter == 0) return book;
    return book + " " + std::to_string(chapter) + ":" + std::to_string(verse);
}

std::string VerseMatch::reference() const {
    if (verses.empty() || verses.front().book.empty()) return {};
    if (verses.front().chapter == 0) return verses.front().book;
    std::string out = verses.front().reference();
    if (verses.back().verse != verses.front().verse) {
        out += '-';
        out += std::to_string(verses.back().verse);
    }
    return out;
}

std::string VerseMatch::korean() const {
    std::string out;
    for (const auto& verse : verses) {
        // The first verse is recognised by its address, so verses with equal texts still get a
        // space between them. The loop must bind by reference for this to work.
        if (&verse != &verses.front()) out += ' ';
        out += verse.korean;
    }
    return out;
}

std::optional<std::string> VerseMatch::english() const {
    std::string out;
    for (const auto& verse : verses) {
        if (!verse.english) return std::nullopt;
        if (&verse != &verses.front()) out += ' ';
        out += *verse.english;
    }
    return out;
}

std::string VerseMatch::spanDescription() const {
    // Counts in twentieths: 0.3 and 0.6 become 6 and 12, hence 30% and 60%, which falls into the
    // "in the middle" case.
    auto step = [](double fraction) { return std::lround(fraction * 20.0) * 5; };
    const long lo = step(span.lower);
    const long hi = step(span.upper);
    if (lo > 5 && hi < 95) {
        return "about " + std::to_string(lo) + "%\u2013" + std::to_string(hi) + "% of it, in the middle";
    }
    if (lo > 5) return "from about " + std::to_string(lo) + "% of it to the end";
    return "about the first " + std::to_string(std::max(hi, 10L)) + "% of it";
}

namespace Scripture {

CharacterPairs bigrams(std::string_view text) { return pairsOf(text, isContent); }

// Latin letters and digits are skipped rather than treated as breaks, so "제1장" gives the pair 제장,
// whereas bigrams gives 제1 and 1장.
CharacterPairs hangulPairs(std::string_view text) {
    return pairsOf(text, [](std::int32_t c) { return codepoints::isHangulSyllable(c); });
}

WordPairs wordPairs(std::string_view text) {
    // The offsets below index `lower` and not `text`, since lowercasing can change how many bytes
    // a character takes.
    std::string lower = text::lowercased(text::validUtf8(text));
    std::vector<std::string> words;
    std::string word;
    codepoints::forEach(lower, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (c == '\'' || c == 0x2019) return;  // "don't" is one word
        if (isContent(c)) {
            word.append(lower, start, end - start);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is emptied before the next word.
            word.clear();
        }
    });
    if (!word.empty()) words.push_back(std::move(word));
    WordPairs out;
    for (std::size_t i = 1; i < words.size(); ++i) out.push_back(words[i - 1] + " " + words[i]);
    makeSet(out);
    return out;
}

// Undoes pairCode: the shift brings back the first character and the 21-bit mask the second. Four
// bytes are the longest UTF-8 form of a character.
std::string pairText(std::uint64_t pair) {
    std::string out;
    for (auto c : {static_cast<UChar32>(pair >> 21), static_cast<UChar32>(pair & 0x1FFFFF)}) {
        char bytes[4];
        std::int32_t length = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), length, 4, c, error);
        // U8_APPEND reports a value it cannot encode through `error`; that half is then left out
        // of the text.
        if (!error) out.append(bytes, static_cast<std::size_t>(length));
    }
    return out;
}

std::size_t commonCount(const CharacterPairs& a, const CharacterPairs& b) { return common(a, b); }
std::size_t commonCount(const WordPairs& a, const WordPairs& b) { return common(a, b); }
CharacterPairs united(const CharacterPairs& a, const CharacterPairs& b) { return merged(a, b); }
WordPairs united(const WordPairs& a, const WordPairs& b) { return merged(a, b); }

std::optional<RunScore> bestRun(std::size_t lineUnits, const std::vector<PreparedVerse>& verses,
                                const RunScorer& score) {
    if (lineUnits == 0 || verses.empty()) return std::nullopt;
    std::optional<RunScore> best;
    for (std::size_t j = 0; j < verses.size(); ++j) {
        for (std::size_t k = j; k < verses.size() && k <= j + 2; ++k) {
            if (k > j) {
                const PreparedVerse& at = verses[k];
                bool continues =
                    at.verse == verses[k - 1].verse + 1 && at.book == verses[j].book && at.chapter == verses[j].chapter;
                if (!continues) break;
            }
            auto [shared, runUnits] = score(j, k);
            RunScore candidate{static_cast<double>(shared) / static_cast<double>(lineUnits),
                               static_cast<double>(shared) / static_cast<double>(std::max<std::size_t>(runUnits, 1)), j,
                               k};
            // For a line of 20 units, verse 16 alone sharing 12 scores 0.60, and 16-17 sharing 19
            // scores 0.95 and replaces it. If 16-18 still shares 19, precision is equal but recall
            // is lower over the larger run, so 16-17 stays.
            if (!best || candidate.precision > best->precision + 0.02 ||
                (std::abs(candidate.precision - best->precision) <= 0.02 && candidate.recall > best->recall)) {
                best = candidate;
            }
        }
    }
    return best;
}

std::optional<RunScore> bestRun(const CharacterPairs& line, const std::vector<PreparedVerse>& verses,
                                const std::vector<CharacterPairs>& units) {
    return bestRunOver(line, verses, units);
}

std::optional<RunScore> bestRun(const WordPairs& line, const std::vector<PreparedVerse>& verses,
                                const std::vector<WordPairs>& units) {
    return bestRunOver(line, verses, units);
}

TextSpan span(std::string_view heard, std::string_view verse) {
    const CharacterPairs h = bigrams(heard);
    const std::vector<std::int32_t> c = contentOf(verse);
    const std::size_t n = contentOf(heard).size();
    // Below two content characters there is no pair to look for, and c.size() - 1 must neither
    // wrap nor become a zero divisor.
    if (c.size() < 2 || n < 2) return {};
    const std::size_t m = c.size() - 1;
    std::vector<int> hit(m);
    // The line's pairs are a set, so a pair heard once marks each place in the verse where it
    // occurs; the window below settles which place is meant.
    for (std::size_t i = 0; i < m; ++i)
        hit[i] = std::binary_search(h.begin(), h.end(), pairCode(c[i], c[i + 1])) ? 1 : 0;

    const std::size_t w = std::min(n - 1, m);
    int sum = 0;
    for (std::size_t i = 0; i < w; ++i) sum += hit[i];
    int bestSum = sum;
    std::size_t bestStart = 0;
    for (std::size_t start = 1; start + w <= m; ++start) {
        sum += hit[start + w - 1] - hit[start - 1];
        // Strictly greater keeps the earliest of equally good windows.
        if (sum > bestSum) {
            bestSum = sum;
            bestStart = start;
        }
    }
    if (bestSum == 0) return {};
    std::size_t start = bestStart;
    std::size_t end = bestStart + w;
    while (start < end && hit[start] == 0) ++start;
    while (end > start && hit[end - 1] == 0) --end;
    return {static_cast<double>(start) / static_cast<double>(m), static_cast<double>(end) / static_cast<double>(m)};
}

// Works on whole words. In "하나님이 세상을 사랑하사", 11 characters and so 10 pairs, 0.5 to 0.8 picks
// characters 5 to 8, from 상 to 랑. The start moves back to 세, the end gives up the cut word 사랑하사,
// and "세상을" remains.
std::string slice(std::string_view verse, double start, double end) {
    const std::vector<Scalar> all = scalarsOf(verse);
    std::vector<std::size_t> content;  // positions in `all` of the content characters
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].content) content.push_back(i);
    const std::size_t n = content.size();
    if (n < 2) return text::trimmed(verse);

    const double g = static_cast<double>(n - 1);
    const double lowest = std::clamp(std::floor(start * g + 0.000000001), 0.0, g);
    const double highest = std::min(std::max(std::ceil(end * g - 0.000000001), lowest), g);
    const auto lo = static_cast<std::size_t>(lowest);
    const auto hi = static_cast<std::size_t>(highest);

    std::size_t begin = content[lo];       // index into `all`
    std::size_t finish = content[hi] + 1;  // exclusive
    while (begin > 0 && all[begin - 1].content && all[begin].content) --begin;
    while (finish < all.size() && finish > begin && all[finish].content && all[finish - 1].content) --finish;
    const std::size_t from = all[begin].start;
    // When the end lies inside the very word that begin opens, finish can fall back to begin; the
    // slice is then empty, and all[finish - 1] must not be read.
    const std::size_t to = finish > begin ? all[finish - 1].end : from;
    return text::trimmed(verse.substr(from, to - from));
}

bool uncoveredTailIsAmen(std::string_view verse, double spanEnd) {
    if (spanEnd >= 1) return true;
    std::string tail = slice(verse, spanEnd, 1);
    std::string syllables;
    codepoints::forEach(tail, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (codepoints::isHangulSyllable(c)) syllables.append(tail, start, end - start);
    });
    return syllables == "아멘";
}

std::string withHeardTail(std::string_view matchedText, std::string_view heardText) {
    const std::string matched = text::trimmed(matchedText);
    const std::string line = text::trimmed(heardText);
    if (matched.empty() || line.empty()) return matched;
    const std::vector<std::int32_t> m = contentOf(matched);
    std::vector<std::int32_t> h;
    std::vector<std::size_t> at;  // where each content character of the line starts
    codepoints::forEach(line, [&](std::int32_t c, std::size_t start, std::size_t) {
        if (!isContent(c)) return;
        h.push_back(c);
        // Filled together with h, so at[i] is the byte where h[i] starts and the tail can be cut
        // from the line with its own spacing.
        at.push_back(start);
    });
    if (m.empty() || h.empty()) return matched;

    // Whatever the line says before the match's first character is passed over. Without that
    // character there is no place to align from, and no tail is added.
    auto first = std::find(h.begin(), h.end(), m[0]);
    if (first == h.end()) return matched;
    std::size_t i = static_cast<std::size_t>(first - h.begin());
    std::size_t j = 0;
    while (j < m.size() && i < h.size()) {
        if (m[j] == h[i]) {
            ++j, ++i;
        } else if (j + 1 < m.size() && i + 1 < h.size() && m[j + 1] == h[i + 1]) {
            ++j, ++i;  // one character misheard
        } else if (i + 1 < h.size() && m[j] == h[i + 1]) {
            ++i;  // an extra character in the line
        } else if (j + 1 >= m.size()) {
            ++j, ++i;  // the last matched character differs
        } else if (m[j + 1] != h[i]) {
            ++j, ++i;
        } else {
            // With 가나다 matched against 가다, j is at 나 and i at 다: the first step passes the missing
            // 나, the second takes the 다 both share.
            ++j;  // a character of the match is missing from the line
            ++j, ++i;
        }
    }
    if (i >= h.size()) return matched;
    // Begins at a content character, so punctuation directly after the reading is dropped, while
    // marks inside the tail stay.
    const std::string tail = text::trimmed(std::string_view(line).substr(at[i]));
    if (tail.empty()) return matched;
    return text::trimmed(matched + " " + tail);
}

std::optional<VerseMatch> match(std::string_view line, const std::vector<PreparedVerse>& verses,
                                double partialPrecision, const std::vector<CharacterPairs>* pairs,
                                bool wholeNeedsCoverage, const BibleBooks::ChapterCounts& counts) {
    const CharacterPairs heard = bigrams(line);
    if (heard.size() <= 5 || verses.empty()) return std::nullopt;
    std::vector<CharacterPairs> own;
    // The caller's sets are used only when there is one for each verse, since bestRun indexes them
    // by verse position. Otherwise they are built here, and `own` is declared outside the block so
    // that `pairs` stays valid for that call.
    if (!pairs || pairs->size() != verses.size()) {
        own.reserve(verses.size());
        for (const auto& verse : verses) own.push_back(bigrams(verse.korean));
        pairs = &own;
    }
    const auto run = bestRun(heard, verses, *pairs);
    if (!run || run->precision < partialPrecision) return std::nullopt;

    VerseMatch out{{verses.begin() + static_cast<std::ptrdiff_t>(run->first),
                    verses.begin() + static_cast<std::ptrdiff_t>(run->last) + 1},
                   false,
                   {},
                   run->precision,
                   run->recall,
                   std::nullopt};
    const std::string text = out.korean();
    // A prayer that closes like a verse is not taken for the verse.
    const bool namesVerse = PrayerEnding::namesBookAndVerse(line, counts);
    if (PrayerEnding::ends(line) && !std::string_view(PrayerEnding::hangulEnd(text)).ends_with("아멘") &&
        !PrayerEnding::ends(text) && !namesVerse) {
        return std::nullopt;
    }
    const TextSpan covered = span(line, text);
    const bool starts = covered.lower <= 0.05;
    // Coverage, a missing need for it or a named verse can only complete a reading whose scores
    // both reach 0.7: with recall 0.5 it stays partial in each case.
    out.whole = run->precision >= 0.7 && run->recall >= 0.7 &&
                (!wholeNeedsCoverage || namesVerse ||
                 (starts && (covered.upper >= 0.9 || uncoveredTailIsAmen(text, covered.upper))));
    if (!out.whole) out.span = covered;
    return out;
}

std::string readingText(const VerseMatch& match, std::string_view wording, std::string_view heard) {
    // A whole reading shows the wording alone, while a partial one may also get what the line says
    // after it. The span was measured on the matched Korean text but is applied to the content
    // characters of `wording`, so a wording of another length is cut in proportion.
    std::string caption =
        match.whole ? std::string(wording) : withHeardTail(slice(wording, match.span.lower, match.span.upper), heard);
    // A reading never empties the caption. The part a line covers holds no whole word of the
    // wording when the reading lies inside one run of letters (a passage pasted without spaces
    // between its words): the words the preacher read then stay as heard.
    if (text::trimmed(caption).empty()) return std::string(heard);
    return caption;
}

}  // namespace Scripture

}  // namespace cantavo
