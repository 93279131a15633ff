#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Regex.h"

// Words, syllables and the constant word lists that the checks of chat-model captions share.
// Every function is pure, takes any bytes (ill-formed UTF-8 counts as U+FFFD) and never fails.
// "Character" means what a reader counts as one: a scalar with the marks that follow it.
namespace cantavo::CaptionWords {

// One earlier line of the translation context: what was said and the caption it got.
struct CaptionPair {
    std::string source;
    std::string output;
    bool operator==(const CaptionPair&) const = default;
};

// The number of Hangul syllables (U+AC00 to U+D7A3) in the text.
std::size_t hangulCount(std::string_view text);

// The text lower-cased and cut at every character that is neither a letter, a number nor an
// apostrophe ('); a token of four or more characters that ends in "s" but not "ss" loses the "s"
// ("Churches" -> "churche", "pass", "was").
std::vector<std::string> wordTokens(std::string_view text);

// A set of strings kept sorted and without repeats in one vector: quick to build and to compare.
using StringSet = std::vector<std::string>;
StringSet toSet(std::vector<std::string> items);
bool contains(const StringSet& set, std::string_view item);
// How many items the two sets share.
std::size_t sharedCount(const StringSet& a, const StringSet& b);

// Every pair of neighbouring characters among the text's numbers and Hangul syllables (others
// dropped first), each pair as one string; empty with fewer than two such characters.
StringSet syllablePairs(std::string_view text);

// The maximal runs of letters of the text, in order, case kept.
std::vector<std::string> letterWords(std::string_view text);

// The length of the longest run of consecutive elements that both lists hold; 0 when either is
// empty. Time |a| x |b|, memory one row.
template <class T>
std::size_t longestCommonRun(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty() || b.empty()) return 0;
    std::vector<std::size_t> row(b.size() + 1, 0);
    std::size_t longest = 0;
    for (const auto& element : a) {
        // Walk b backwards so that row[j - 1] still holds the previous element's run.
        for (std::size_t j = b.size(); j >= 1; --j) {
            if (element == b[j - 1]) {
                row[j] = row[j - 1] + 1;
                longest = std::max(longest, row[j]);
            } else {
                row[j] = 0;
            }
        }
    }
    return longest;
}

// 64 English tokens (as wordTokens gives them: "doe" for does) that never count as content words.
const std::unordered_set<std::string>& commonWords();
// Tokens a sermon caption may repeat from any earlier line without borrowing it.
const std::unordered_set<std::string>& borrowingStopWords();
// Hangul syllable pairs found in almost every spoken Korean line, which prove no two lines related.
const std::unordered_set<std::string>& fillerPairs();

// A proper name as the source line says it, and the lower-case English forms (stems) of which a
// caption of that line must hold at least one.
struct NameRow {
    Regex pattern;
    std::vector<std::string> forms;
};
const std::vector<NameRow>& names();
// Matches where any row of `names` matches: a text it does not match needs no row tried.
const Regex& anyName();

}  // namespace cantavo::CaptionWords
