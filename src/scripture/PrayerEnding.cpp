/*
 * Checks how a Korean line closes and whether it names a verse. ends() first cuts the line down
 * with hangulEnd(), so punctuation after the closing does not hide it.
 */
#include "scripture/PrayerEnding.h"

#include <algorithm>
#include <iterator>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "scripture/SpokenReference.h"

namespace cantavo::PrayerEnding {
namespace {

// The closings, in the order they are tried.
constexpr std::string_view kClosings[] = {"하시옵소서", "하옵소서", "주옵소서", "하소서",    "축원합니다",
                                          "원합니다",   "옵소서",   "주소서",   "원하나이다"};

}  // namespace

std::string hangulEnd(std::string_view line) {
    std::string trimmed = text::trimmed(line);
    std::size_t cut = 0;  // just after the last Hangul syllable; 0 once a letter, mark or digit follows it
    codepoints::forEach(trimmed, [&](std::int32_t c, std::size_t, std::size_t end) {
        // Has to be tested first, because a Hangul syllable is itself a letter and would reset the
        // cut. "아멘." gives "아멘", "아멘 2" gives nothing, and "A 아멘" is kept whole, as a later
        // syllable sets the cut again.
        if (codepoints::isHangulSyllable(c)) {
            cut = end;
        } else if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) {
            cut = 0;
        }
    });
    return trimmed.substr(0, cut);
}

bool ends(std::string_view line) {
    std::string end = hangulEnd(line);
    if (end.empty()) return false;
    return std::any_of(std::begin(kClosings), std::end(kClosings),
                       [&](std::string_view closing) { return std::string_view(end).ends_with(closing); });
}

// Book and verses must come from the same reference; a book in one and verses in another do not
// count.
bool namesBookAndVerse(std::string_view line, const BibleBooks::ChapterCounts& counts) {
    auto references = SpokenReferences::find(line, std::nullopt, std::nullopt, counts);
    return std::any_of(references.begin(), references.end(),
                       [](const SpokenReference& r) { return !r.books.empty() && r.verses.has_value(); });
}

}  // namespace cantavo::PrayerEnding
