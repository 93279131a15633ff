/*
 * Decides which verses a recognised line reads by comparing sets of adjacent content-character
 * pairs, and builds the caption for the result. Control runs through match: it turns the line into
 * pairs, lets bestRun choose the verses, turns down prayers and has span locate the part read. The
 * VerseMatch it returns then feeds readingText, which goes through slice and withHeardTail.
 * Positions travel between these steps as fractions of a text's pair count, so span and slice must
 * agree on what a content character is; both take it from contentScalars.
 */
#include "scripture/VerseMatch.h"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "core/Text.h"
#include "scripture/PrayerEnding.h"
#include "scripture/Scalars.h"

namespace cantavo {
namespace {

// Negative codes are turned away before the ICU category lookup. Spaces and punctuation are in
// none of the three masks, so they neither form nor break a pair: "가, 나" yields the same pair as
// "가나".
bool isContent(std::int32_t c) {
    if (c < 0) return false;
    return scalars::isHangulSyllable(c) || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// One content character: its scalar and where its bytes stand in the text.
struct Scalar {
    std::int32_t code;
    std::size_t start;
    std::size_t end;
};

// Text order is kept, and entry i opens pair i, so n characters stand for n - 1 pairs. span and
// slice convert between the two on that basis.
std::vector<Scalar> contentScalars(std::string_view text) {
    std::vector<Scalar> out;
    scalars::forEach(text, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (isContent(c)) out.push_back({c, start, end});
    });
    return out;
}

// Two content characters as one text (they may stand apart in the text).
std::string pairText(std::string_view text, const Scalar& a, const Scalar& b) {
    // Cut out separately, because one cut from a.start to b.end would carry along the space or
    // comma between them and no longer equal the same pair in a differently spaced text.
    std::string out(text.substr(a.start, a.end - a.start));
    out.append(text.substr(b.start, b.end - b.start));
    return out;
}

std::vector<Scalar> allScalars(std::string_view text) {
    std::vector<Scalar> out;
    scalars::forEach(text, [&](std::int32_t c, std::size_t start, std::size_t end) { out.push_back({c, start, end}); });
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string verseText(const std::vector<PreparedVerse>& verses, std::size_t first, std::size_t last,
                      std::string_view separator) {
    std::vector<std::string> texts;
    for (std::size_t i = first; i <= last; ++i) texts.push_back(verses[i].korean);
    return joined(texts, separator);
}

std::size_t common(const Scripture::Units& a, const Scripture::Units& b) {
    const auto& small = a.size() <= b.size() ? a : b;
    const auto& large = a.size() <= b.size() ? b : a;
    std::size_t n = 0;
    for (const auto& unit : small) n += large.count(unit);
    return n;
}

long percentStep(double fraction) { return std::lround(fraction * 20.0) * 5; }

}  // namespace

std::string PreparedVerse::reference() const {
    if (book.empty() || chapter == 0) return book;
    std::string out = book;
    out.append(" ").append(std::to_string(chapter)).append(":").append(std::to_string(verse));
    return out;
}

// The last verse's chapter is not looked at, so the result is right only for a run that stays in
// one chapter, as bestRun's runs do.
std::string VerseMatch::reference() const {
    if (verses.empty() || verses.front().book.empty()) return "";
    const PreparedVerse& first = verses.front();
    if (first.chapter == 0) return first.book;
    std::string out = first.reference();
    if (verses.back().verse != first.verse) out.append("-").append(std::to_string(verses.back().verse));
    return out;
}

std::string VerseMatch::korean() const {
    std::vector<std::string> texts;
    for (const auto& v : verses) texts.push_back(v.korean);
    return joined(texts, " ");
}

std::optional<std::string> VerseMatch::english() const {
    std::vector<std::string> texts;
    for (const auto& v : verses) {
        if (!v.english) return std::nullopt;
        texts.push_back(*v.english);
    }
    return joined(texts, " ");
}

// A start that rounds to 5% or less counts as the beginning: 0.07 gives 5 and reads as "the
// first", 0.08 gives 10 and does not. The minimum of 10 keeps a very short reading from being
// called the first 0%.
std::string VerseMatch::spanDescription() const {
    const long lo = percentStep(span.first);
    const long hi = percentStep(span.second);
    if (lo > 5 && hi < 95) {
        return "about " + std::to_string(lo) + "%\u2013" + std::to_string(hi) + "% of it, in the middle";
    }
    if (lo > 5) return "from about " + std::to_string(lo) + "% of it to the end";
    return "about the first " + std::to_string(std::max(hi, 10L)) + "% of it";
}

namespace Scripture {

Units bigrams(std::string_view text) {
    Units out;
    const auto chars = contentScalars(text);
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
        out.insert(pairText(text, chars[i], chars[i + 1]));
    }
    return out;
}

Units wordPairs(std::string_view text) {
    std::string lower = text::lowercased(text);
    std::vector<std::string> words;
    std::string word;
    scalars::forEach(lower, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (c == '\'' || c == 0x2019) return;
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            word.append(lower, start, end - start);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    });
    if (!word.empty()) words.push_back(std::move(word));
    Units out;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) out.insert(words[i] + " " + words[i + 1]);
    return out;
}

std::optional<Run> bestRun(const Units& line, const std::vector<PreparedVerse>& verses, const RunUnits& units) {
    if (line.empty() || verses.empty()) return std::nullopt;
    std::optional<Run> best;
    for (std::size_t j = 0; j < verses.size(); ++j) {
        for (std::size_t k = j; k < std::min(j + 3, verses.size()); ++k) {
            if (k > j) {
                const PreparedVerse& v = verses[k];
                // Leaving the loop is enough: a longer run from j would contain the same break.
                if (v.verse != verses[k - 1].verse + 1 || v.book != verses[j].book || v.chapter != verses[j].chapter) break;
            }
            const Units run = units(j, k);
            const auto shared = static_cast<double>(common(line, run));
            const Run candidate{shared / static_cast<double>(line.size()),
                                shared / static_cast<double>(std::max<std::size_t>(run.size(), 1)), j, k};
            // With a best precision of 0.80, a candidate at 0.81 needs the higher recall to win,
            // while 0.83 wins whatever its recall. Both comparisons are strict, so on a full tie
            // the earlier run stays.
            if (!best) {
                best = candidate;
            } else if (candidate.precision > best->precision + 0.02 ||
                       (std::abs(candidate.precision - best->precision) <= 0.02 && candidate.recall > best->recall)) {
                best = candidate;
            }
        }
    }
    return best;
}

std::optional<VerseMatch> match(std::string_view line, const std::vector<PreparedVerse>& verses,
                                double partialPrecision, const std::vector<Units>* pairs, bool wholeNeedsCoverage) {
    const Units heard = bigrams(line);
    // Six distinct pairs need at least seven content characters, so a shorter line is not matched
    // at all.
    if (heard.size() <= 5 || verses.empty()) return std::nullopt;
    const RunUnits units = [&](std::size_t first, std::size_t last) {
        if (pairs) {
            Units out;
            // A union of sets per verse lacks the pair made of one verse's last character and the
            // next one's first, which the joined text below does contain.
            for (std::size_t i = first; i <= last && i < pairs->size(); ++i) out.insert((*pairs)[i].begin(), (*pairs)[i].end());
            return out;
        }
        return bigrams(verseText(verses, first, last, ""));
    };
    const auto run = bestRun(heard, verses, units);
    if (!run || run->precision < partialPrecision) return std::nullopt;

    std::vector<PreparedVerse> matched(verses.begin() + static_cast<std::ptrdiff_t>(run->first),
                                       verses.begin() + static_cast<std::ptrdiff_t>(run->last) + 1);
    // Joined with the same space as VerseMatch::korean, so the fractions span returns here fit the
    // text that readingText later cuts.
    const std::string text = verseText(verses, run->first, run->last, " ");

    // A prayer that closes like a verse is not taken for the verse.
    const bool namesVerse = PrayerEnding::namesBookAndVerse(line);
    // A line that ends as a prayer is still accepted when it names the verse, or when the verses
    // themselves end in "아멘" or as a prayer does.
    if (PrayerEnding::ends(line) && !std::string_view(PrayerEnding::hangulEnd(text)).ends_with("아멘") &&
        !PrayerEnding::ends(text) && !namesVerse) {
        return std::nullopt;
    }

    const auto covered = span(line, text);
    const bool starts = covered.first <= 0.05;
    // Both scores must reach 0.7 before coverage counts: precision 0.9 with recall 0.5 is a
    // partial reading even when the line names its verse.
    const bool whole = run->precision >= 0.7 && run->recall >= 0.7 &&
                       ((starts && covered.second >= 0.9) || (starts && uncoveredTailIsAmen(text, covered.second)) ||
                        !wholeNeedsCoverage || namesVerse);

    VerseMatch out;
    out.verses = std::move(matched);
    out.whole = whole;
    // A whole match stores the full span even if `covered` was narrower, which makes readingText
    // take the complete text.
    out.span = whole ? std::pair{0.0, 1.0} : covered;
    out.precision = run->precision;
    out.recall = run->recall;
    return out;
}

// Slides a window as long as the line over the verse's pairs and takes the place with the most
// hits. A verse of 11 characters has 10 pairs; a line of 4 characters gives a window of 3, and
// hits at pairs 4, 5 and 6 return 0.4 to 0.7.
std::pair<double, double> span(std::string_view heard, std::string_view verseText) {
    const Units pairs = bigrams(heard);
    const auto chars = contentScalars(verseText);
    const std::size_t n = contentScalars(heard).size();
    if (chars.size() < 2 || n < 2) return {0.0, 1.0};

    const std::size_t m = chars.size() - 1;
    std::vector<int> hit(m, 0);
    for (std::size_t i = 0; i < m; ++i) {
        hit[i] = pairs.count(pairText(verseText, chars[i], chars[i + 1])) ? 1 : 0;
    }

    const std::size_t w = std::min(n - 1, m);
    int sum = 0;
    for (std::size_t i = 0; i < w; ++i) sum += hit[i];
    int bestSum = sum;
    std::size_t bestStart = 0;
    for (std::size_t start = 1; start + w <= m; ++start) {
        sum += hit[start + w - 1] - hit[start - 1];
        if (sum > bestSum) {
            bestSum = sum;
            bestStart = start;
        }
    }
    if (bestSum == 0) return {0.0, 1.0};
    // Misses at the window's edges are trimmed; a bestSum above zero guarantees a hit at which
    // both loops stop.
    std::size_t begin = bestStart;
    std::size_t end = bestStart + w;
    while (begin < end && hit[begin] == 0) ++begin;
    while (end > begin && hit[end - 1] == 0) --end;
    return {static_cast<double>(begin) / static_cast<double>(m), static_cast<double>(end) / static_cast<double>(m)};
}

std::string slice(std::string_view text, double start, double end) {
    const auto content = contentScalars(text);
    const std::size_t n = content.size();
    if (n < 2) return text::trimmed(text);

    // Turns pair fractions into characters. A span of 0.4 to 0.7 over 11 characters gives lo 4 and
    // hi 7, and characters 4 to 7 are those of pairs 4, 5 and 6. The tiny offsets absorb
    // floating-point error: a product a hair above 7 would otherwise round up to 8.
    const auto g = static_cast<double>(n - 1);
    const double lo = std::clamp(std::floor(start * g + 0.000000001), 0.0, g);
    const double hi = std::min(std::max(std::ceil(end * g - 0.000000001), lo), g);
    std::size_t begin = content[static_cast<std::size_t>(lo)].start;
    std::size_t finish = content[static_cast<std::size_t>(hi)].end;

    // Word edges, over every scalar of the text.
    const auto chars = allScalars(text);
    auto indexAt = [&](std::size_t byte) {
        return static_cast<std::size_t>(
            std::lower_bound(chars.begin(), chars.end(), byte, [](const Scalar& s, std::size_t b) { return s.start < b; }) -
            chars.begin());
    };
    std::size_t b = indexAt(begin);
    while (b > 0 && isContent(chars[b - 1].code) && isContent(chars[b].code)) --b;
    // A word cut by the end is given up from its back to its front. If that reaches b, as it can
    // in a text without spaces, the result is empty.
    std::size_t f = indexAt(finish);  // index of the scalar at `finish` (chars.size() at the end)
    while (f < chars.size() && f > b && isContent(chars[f].code) && isContent(chars[f - 1].code)) --f;
    begin = chars[b].start;
    finish = f < chars.size() ? chars[f].start : text.size();
    return text::trimmed(text.substr(begin, finish - begin));
}

bool uncoveredTailIsAmen(std::string_view text, double spanEnd) {
    if (spanEnd >= 1.0) return true;
    const std::string tail = slice(text, spanEnd, 1.0);
    std::string hangul;
    // Comparing syllables alone lets "아멘." and "아멘!" pass too.
    scalars::forEach(tail, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (scalars::isHangulSyllable(c)) hangul.append(tail, start, end - start);
    });
    return hangul == "아멘";
}

std::string withHeardTail(std::string_view matched, std::string_view heard) {
    const std::string M = text::trimmed(matched);
    const std::string L = text::trimmed(heard);
    if (M.empty() || L.empty()) return M;
    const auto m = contentScalars(M);
    const auto h = contentScalars(L);
    if (m.empty() || h.empty()) return M;

    std::size_t i = 0;
    while (i < h.size() && h[i].code != m[0].code) ++i;
    if (i == h.size()) return M;
    std::size_t j = 0;
    // Walks both texts in step, j in the match and i in the line, looking one character ahead to
    // tell a misheard character from an extra or a missing one. When j runs out first, i stands
    // where the tail begins.
    while (j < m.size() && i < h.size()) {
        if (m[j].code == h[i].code) {
            ++j, ++i;
        } else if (j + 1 < m.size() && i + 1 < h.size() && m[j + 1].code == h[i + 1].code) {
            ++j, ++i;  // one character misheard
        } else if (i + 1 < h.size() && m[j].code == h[i + 1].code) {
            ++i;  // an extra character in the line
        } else if (j + 1 >= m.size()) {
            ++j, ++i;  // the last matched character differs
        } else if (m[j + 1].code != h[i].code) {
            ++j, ++i;
        } else {
            ++j;  // a character of the match is missing from the line
            ++j, ++i;
        }
    }
    if (i >= h.size()) return M;
    const std::string tail = text::trimmed(std::string_view(L).substr(h[i].start));
    if (tail.empty()) return M;
    return text::trimmed(M + " " + tail);
}

std::string readingText(const VerseMatch& match, std::string_view heard) {
    std::string text = match.korean();
    // The cut comes before the tail is added, so that the line is aligned with the part it read
    // and not with the start of the verses.
    if (!match.whole && match.span != std::pair{0.0, 1.0}) text = slice(text, match.span.first, match.span.second);
    return withHeardTail(text, heard);
}

}  // namespace Scripture
}  // namespace cantavo
