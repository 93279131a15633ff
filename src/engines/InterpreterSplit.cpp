/*
 * Cuts a line into Korean and English pieces in three passes: words become parts of one script,
 * neighbouring parts of one script become groups, and groups judged to be the same language merge
 * into pieces. The test for short lines is separate and shares only the word cutter and the list
 * lookup. Nothing is kept between calls.
 */
#include "engines/InterpreterSplit.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "language/Languages.h"

namespace cantavo::InterpreterSplit {
namespace {

enum class Kind { hangul, latin, neutral };

// One script run inside one word.
struct Part {
    std::string text;
    Kind kind = Kind::neutral;
    bool glued = false;  // continues the word of the part before it
};

// Short sentences translated even when short.
constexpr std::array<std::string_view, 16> kStandaloneSentences{
    "감사합니다", "고맙습니다", "맞아요",     "맞습니다",   "아멘",   "할렐루야",   "사랑합니다", "축복합니다",
    "좋습니다",   "괜찮아요",   "죄송합니다", "미안합니다", "그렇죠", "그렇습니다", "아니요",     "아닙니다"};
// Words that open a real sentence.
constexpr std::array<std::string_view, 12> kSentenceOpeners{"이거", "그거", "저거", "이게", "그게",   "저게",
                                                            "저는", "나는", "제가", "내가", "우리는", "여러분"};

bool contains(const auto& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The first scalar that is Hangul or an ASCII letter decides; a character without one is neutral.
Kind kindOf(std::string_view character) {
    Kind kind = Kind::neutral;
    codepoints::forEach(character, [&](UChar32 c, std::size_t, std::size_t) {
        // A later scalar cannot overturn the first decision; the walk simply runs on to the end.
        if (kind != Kind::neutral) return;
        if (codepoints::isHangul(c)) kind = Kind::hangul;
        else if (codepoints::isAsciiLetter(c)) kind = Kind::latin;
    });
    return kind;
}

// The words of a text, cut at white space (Unicode White_Space), without empty words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    // npos means that no word is open.
    std::size_t start = std::string_view::npos;
    codepoints::forEach(text, [&](UChar32 c, std::size_t from, std::size_t) {
        if (u_isUWhiteSpace(c)) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, from - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = from;
        }
    });
    // A word that ends the text has no white space after it to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// Leading neutral characters go with the word's first script run, later ones with the run before.
void appendScriptParts(std::string_view word, std::vector<Part>& parts) {
    std::string current;
    Kind currentKind = Kind::neutral;
    bool closedBefore = false;
    auto close = [&] {
        parts.push_back(Part{std::move(current), currentKind, closedBefore});
        current.clear();
        closedBefore = true;
    };
    for (std::string_view character : text::graphemes(word)) {
        const Kind kind = kindOf(character);
        // A change of script closes the part: "(AI는" gives "(AI" as latin, then "는" as hangul and
        // glued, so join puts no space between them.
        if (kind != Kind::neutral && currentKind != Kind::neutral && kind != currentKind) close();
        if (kind != Kind::neutral) currentKind = kind;
        current += character;
    }
    // The last run is still open here. A word without letters, such as "123", becomes a single
    // neutral part.
    close();
}

std::string join(const std::vector<Part>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && !parts[i].glued) out += ' ';
        out += parts[i].text;
    }
    return out;
}

// Neighbouring parts of one script with the neutral ones among them; englishWords counts the latin
// parts alone, so "Psalm 23 says" has 2.
struct Group {
    Kind kind = Kind::neutral;
    std::vector<Part> parts;
    int englishWords = 0;
};

}  // namespace

std::vector<Piece> split(std::string_view text) {
    std::vector<Part> parts;
    for (std::string_view word : words(text)) appendScriptParts(word, parts);
    if (parts.empty()) return {};
    const auto firstScript =
        std::find_if(parts.begin(), parts.end(), [](const Part& p) { return p.kind != Kind::neutral; });
    const bool hasHangul =
        std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.kind == Kind::hangul; });
    // Lines of digits or punctuation alone leave here too, which is why firstScript can be
    // dereferenced below: with Hangul present it is never end().
    if (!hasHangul) return {Piece{Piece::Language::english, join(parts)}};
    const Kind leading = firstScript->kind;

    std::vector<Group> groups;
    for (Part& part : parts) {
        const Kind kind = part.kind;
        if (kind == Kind::neutral) {
            // Neutral parts ahead of any script open a group of the first script to come; later
            // ones stay in the group before them.
            if (groups.empty()) groups.push_back(Group{leading, {}, 0});
        } else if (groups.empty() || groups.back().kind != kind) {
            groups.push_back(Group{kind, {}, 0});
        }
        if (kind == Kind::latin) ++groups.back().englishWords;
        groups.back().parts.push_back(std::move(part));
    }

    std::vector<Piece> pieces;
    std::vector<Part> merged;
    std::optional<Piece::Language> mergedLanguage;
    auto flush = [&] {
        if (mergedLanguage) pieces.push_back(Piece{*mergedLanguage, join(merged)});
        merged.clear();
    };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // "Good morning 여러분 Jesus Christ 아멘" gives "Good morning" as English, since 2 words
        // suffice in the first group. "Jesus Christ" falls short of 3, counts as Korean and merges
        // with its neighbours into "여러분 Jesus Christ 아멘".
        const int needed = i == 0 ? 2 : 3;
        const bool english = groups[i].kind == Kind::latin && groups[i].englishWords >= needed;
        const auto language = english ? Piece::Language::english : Piece::Language::korean;
        // The unset language differs from both values, so the first group always enters here, and
        // its flush adds no piece.
        if (mergedLanguage != language) {
            flush();
            mergedLanguage = language;
        }
        std::move(groups[i].parts.begin(), groups[i].parts.end(), std::back_inserter(merged));
    }
    flush();
    return pieces;
}

bool isTooShortToTranslate(std::string_view text) {
    if (contentLength(text) > 5) return false;
    std::vector<std::string> bare;
    for (std::string_view word : words(text)) {
        std::string kept;
        codepoints::forEach(word, [&](UChar32 c, std::size_t from, std::size_t to) {
            // Punctuation is dropped so that "아멘!" still matches the stock sentence "아멘".
            if ((U_GET_GC_MASK(c) & U_GC_P_MASK) == 0) kept.append(word.substr(from, to - from));
        });
        bare.push_back(std::move(kept));
    }
    std::string joined;
    // Words are joined without spaces, so "감사 합니다" matches "감사합니다" as well.
    for (const std::string& word : bare) joined += word;
    if (contains(kStandaloneSentences, joined)) return false;
    // Text without words stops here, before back() and front() would read an empty list.
    if (bare.empty()) return true;
    const std::string& last = bare.back();
    // The ending needs something before it: "하세요" has 3 graphemes and passes, while a bare "세요"
    // has 2 and does not.
    if (text::graphemeCount(last) >= 3 &&
        (last.ends_with("세요") || last.ends_with("십시오") || last.ends_with("시오"))) {
        return false;
    }
    // An opener needs a second word after it; "저는" alone remains too short.
    if (bare.size() >= 2 && contains(kSentenceOpeners, bare.front())) return false;
    return true;
}

}  // namespace cantavo::InterpreterSplit
