/*
 * Turns text into units that can be compared: word tokens, pairs of neighbouring syllables, or
 * runs of letters. syllablePairs passes its pairs through toSet, and contains and sharedCount rely
 * on the sorted, repeat-free order that toSet gives, so a list from wordTokens has to go through
 * it first. The word lists and name patterns are built on first use and then only read. anyName is
 * assembled from the rows of names, so a new row reaches both.
 */
#include "pipeline/checks/CaptionWords.h"

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"

namespace cantavo::CaptionWords {
namespace {

// Plain ASCII and Hangul syllables are told apart without the property tables.
bool isLetter(UChar32 c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Ideographs and kana are alphabetic too, so a Japanese or Chinese phrase written without
    // spaces comes out as one run.
    return codepoints::isHangulSyllable(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}
bool isNumber(UChar32 c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return !codepoints::isHangulSyllable(c) && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool endsWith(std::string_view text, std::string_view end) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::size_t hangulCount(std::string_view text) {
    std::size_t count = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        // Single jamo are not syllables: "한글ㅋㅋ" counts 2.
        if (codepoints::isHangulSyllable(c)) ++count;
    });
    return count;
}

std::vector<std::string> wordTokens(std::string_view text) {
    const std::string lower = text::lowercased(text::validUtf8(text));
    std::vector<std::string> tokens;
    const auto inWord = [](UChar32 c) { return isLetter(c) || isNumber(c) || c == '\''; };
    for (auto token : codepoints::characterRuns(lower, inWord)) {
        // size() counts bytes, so it only rules out short tokens cheaply; graphemeCount decides.
        // "más" has four bytes but three characters and keeps its "s", while "does" becomes "doe".
        if (token.size() >= 4 && endsWith(token, "s") && !endsWith(token, "ss") && text::graphemeCount(token) >= 4) {
            token.remove_suffix(1);
        }
        tokens.emplace_back(token);
    }
    return tokens;
}

StringSet toSet(std::vector<std::string> items) {
    // unique removes only neighbouring repeats, so the sort has to come first.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

bool contains(const StringSet& set, std::string_view item) {
    return std::binary_search(set.begin(), set.end(), item, std::less<>());
}

std::size_t sharedCount(const StringSet& a, const StringSet& b) {
    std::size_t shared = 0;
    // Both sets are walked in step and the smaller item is passed over: {a, c, d} and {b, c, d}
    // give 2 after four steps.
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

StringSet syllablePairs(std::string_view text) {
    std::vector<std::string_view> kept;
    codepoints::forEachCharacter(text, [&](UChar32 c, std::size_t start, std::size_t end) {
        // Pairs run across spaces and punctuation: "3장 5절" keeps 3, 장, 5 and 절, which gives "3장",
        // "장5" and "5절".
        if (isNumber(c) || codepoints::isHangulSyllable(c)) kept.push_back(text.substr(start, end - start));
    });
    StringSet pairs;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        std::string pair(kept[i - 1]);
        pair.append(kept[i]);
        pairs.push_back(std::move(pair));
    }
    return toSet(std::move(pairs));
}

std::vector<std::string> letterWords(std::string_view text) {
    const std::string valid = text::validUtf8(text);
    const auto runs = codepoints::characterRuns(valid, isLetter);
    // The runs are views into valid, so they are copied into strings before it goes out of scope.
    return {runs.begin(), runs.end()};
}

const std::unordered_set<std::string>& commonWords() {
    static const std::unordered_set<std::string> words = {
        "that",  "this",  "with",  "have",   "from",  "they",  "there",  "when",   "what",  "will", "your",
        "their", "them",  "were",  "been",   "into",  "about", "then",   "just",   "also",  "like", "because",
        "which", "would", "only",  "more",   "some",  "very",  "than",   "these",  "those", "here", "where",
        "while", "doe",   "doing", "done",   "being", "said",  "say",    "going",  "know",  "want", "make",
        "made",  "even",  "such",  "each",   "over",  "after", "before", "again",  "still", "upon", "shall",
        "whom",  "whose", "it's",  "that's", "don't", "i'm",   "we're",  "you're", "can't",
    };
    return words;
}

const std::unordered_set<std::string>& borrowingStopWords() {
    // "verses" needs no entry of its own: wordTokens has already made it "verse".
    static const std::unordered_set<std::string> words = {"isn't", "right", "think", "chapter", "verse"};
    return words;
}

const std::unordered_set<std::string>& fillerPairs() {
    // Spelled as syllablePairs cuts them, overlapping: "그래서" needs both "그래" and "래서".
    static const std::unordered_set<std::string> pairs = {
        "이제", "우리", "근데", "그래", "래서", "그러", "러니", "니까", "하나", "나님", "여러",
        "러분", "오늘", "그리", "리고", "있습", "습니", "니다", "합니", "됩니", "입니", "했습",
        "그거", "이거", "저는", "제가", "는데", "어요", "해요", "거예", "예요", "지금", "그냥",
    };
    return pairs;
}

const std::vector<NameRow>& names() {
    static const std::vector<NameRow> rows = [] {
        std::vector<NameRow> built;
        auto add = [&](const char* pattern, std::vector<std::string> forms) {
            built.push_back({Regex(pattern), std::move(forms)});
        };
        add("월드컵", {"world cup"});
        add("트럼프", {"trump"});
        add("페[니네]키아", {"phoenic"});
        add("예수회", {"jesuit"});
        add("일론\\s?머스크", {"musk"});
        add("존 파이퍼", {"piper"});
        add("프랜시스 챈", {"francis", "chan"});
        add("맥스 루케이도", {"lucado"});
        add("손흥민", {"heung"});
        add("필리핀", {"philippin", "filipino"});
        return built;
    }();
    return rows;
}

const Regex& anyName() {
    static const Regex pattern = [] {
        std::string alternatives;
        for (const auto& row : names()) {
            // Each row gets its own group, so a bar inside one pattern cannot split its
            // neighbours. The rows must not be empty: an empty pattern would match every text.
            alternatives.append(alternatives.empty() ? "(?:" : "|(?:").append(row.pattern.pattern()).append(")");
        }
        return Regex(alternatives);
    }();
    return pattern;
}

}  // namespace cantavo::CaptionWords
