#include "language/KoreanNumerals.h"

#include <vector>

#include "core/CodePoints.h"
#include "core/Regex.h"

namespace cantavo::KoreanNumerals {
namespace {

int digitValue(UChar32 c) {
    switch (c) {
        case U'일': return 1;
        case U'이': return 2;
        case U'삼': return 3;
        case U'사': return 4;
        case U'오': return 5;
        case U'육': return 6;
        case U'칠': return 7;
        case U'팔': return 8;
        case U'구': return 9;
        default: return 0;
    }
}

int unitValue(UChar32 c) {
    switch (c) {
        case U'십': return 10;
        case U'백': return 100;
        case U'천': return 1000;
        default: return 0;
    }
}

// Number words as the rules below read them: no 천, since no chapter or verse reaches a thousand
// and 천 begins common words (천사, 천장).
constexpr const char* kWord = "[일이삼사오육칠팔구십백]{1,5}";
constexpr const char* kLongWord = "[일이삼사오육칠팔구십백]{2,5}";
// Not inside a Hangul word, except right after 제 (제삼장).
constexpr const char* kWordStart = "(?:(?<![가-힣])|(?<=제))";
constexpr const char* kRangeWord = "(?:에서|부터|~|-|–)";

// The Korean names of the Bible's books, longest first, for "book + chapter" (창세기 일장).
constexpr const char* kBooks =
    "데살로니가전서|데살로니가후서|예레미야애가|고린도전서|고린도후서|갈라디아서|여호수아서|요한계시록|"
    "디모데전서|디모데후서|베드로전서|베드로후서|출애굽기|열왕기상|열왕기하|사무엘상|사무엘하|느헤미야|"
    "예레미야|이사야서|에스겔서|다니엘서|호세아서|아모스서|스가랴서|마태복음|마가복음|누가복음|요한복음|"
    "사도행전|에베소서|빌립보서|골로새서|빌레몬서|히브리서|야고보서|요한일서|요한이서|요한삼서|요한계시록|"
    "여호수아|창세기|레위기|민수기|신명기|사사기|역대상|역대하|에스라|에스더|전도서|아가서|이사야|에스겔|"
    "다니엘|호세아|요엘서|아모스|오바댜|요나서|미가서|하박국|스바냐|스가랴|말라기|로마서|디도서|유다서|"
    "계시록|룻기|욥기|시편|잠언|요엘|요나|미가|나훔|학개";

struct Step {
    Regex pattern;
    std::vector<int> groups;  // the groups holding number words
};

const std::vector<Step>& steps() {
    static const std::vector<Step> all = [] {
        const std::string word = kWord;
        const std::string start = kWordStart;
        const std::string range = kRangeWord;
        std::vector<Step> s;
        // 십육절, 이십삼편, 백오십편: a number of two or more syllables before 장, 절 or 편.
        s.push_back({Regex(start + "(" + kLongWord + ")(?=\\s?[장절편])"), {1}});
        // 삼장 일절, 이십삼편 일절: a chapter (or psalm) and a verse.
        s.push_back(
            {Regex(start + "(" + word + "|\\d{1,3})(\\s?[장편]\\s*)(" + word + "|\\d{1,3})(?=\\s?절)"), {1, 3}});
        // 창세기 일장, 시편 일편: a chapter or psalm after a book's name.
        s.push_back({Regex("(?:" + std::string(kBooks) + ")\\s?(" + word + ")(?=\\s?[장편])"), {1}});
        // 일절부터 오절: the start of a range.
        s.push_back(
            {Regex(start + "(" + word + ")(?=\\s?([장절])\\s?" + range + "\\s?(?:\\d{1,3}|" + word + ")\\s?\\2)"),
             {1}});
        // 1절부터 오절: the end of a range.
        s.push_back({Regex("(?<=\\d\\s?[장절]\\s?" + range + "\\s?)(" + word + ")(?=\\s?[장절])"), {1}});
        return s;
    }();
    return all;
}

std::string applyStep(const Step& step, const std::string& text) {
    std::vector<Regex::Match> matches = step.pattern.allMatches(text);
    if (matches.empty()) return text;
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches) {
        for (int g : step.groups) {
            if (!match.has(static_cast<std::size_t>(g))) continue;
            auto [from, to] = *match.groups[static_cast<std::size_t>(g)];
            auto number = value(match.text(static_cast<std::size_t>(g)));
            if (!number || from < copied) continue;
            out.append(text, copied, from - copied);
            out += std::to_string(*number);
            copied = to;
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace

std::optional<int> value(std::string_view word) {
    if (word.empty()) return std::nullopt;
    int total = 0;
    int pending = 0;        // a digit waiting for its unit
    int lastUnit = 100000;  // units must get smaller
    bool valid = true;
    codepoints::forEach(word, [&](UChar32 c, std::size_t, std::size_t) {
        if (!valid) return;
        if (int d = digitValue(c)) {
            if (pending) valid = false;  // two digits in a row
            pending = d;
        } else if (int u = unitValue(c)) {
            if (u >= lastUnit) valid = false;
            total += (pending ? pending : 1) * u;
            pending = 0;
            lastUnit = u;
        } else {
            valid = false;
        }
    });
    if (!valid) return std::nullopt;
    total += pending;
    if (total < 1) return std::nullopt;
    return total;
}

std::string normalize(std::string_view text) {
    // Every rule ends at a unit: a line without one is left as it is.
    if (text.find("장") == std::string_view::npos && text.find("절") == std::string_view::npos &&
        text.find("편") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out(text);
    try {
        for (const Step& step : steps()) out = applyStep(step, out);
    } catch (const Error&) {
        return std::string(text);
    }
    return out;
}

}  // namespace cantavo::KoreanNumerals
