#include "core/Text.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "core/Regex.h"

namespace cantavo {
namespace {

TEST(Text, CountsCharactersAsReadersDo) {
    struct Case {
        std::string text;
        std::size_t graphemes, utf16;
    };
    // clang-format off
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"a\r\nb\n\r", 5, 6},  // a carriage return then a line feed are one character, the reverse two
        {"은혜", 2, 2},
        {"\u1100\u1161\u11A8", 1, 3},             // one syllable written as three jamo
        {"e\u0301", 1, 2},                         // e + combining accent
        {"👨‍👩‍👧", 1, 8},                          // a family emoji: one character, 8 UTF-16 units
        {"🇰🇷!", 2, 5},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemeCount(c.text), c.graphemes) << c.text;
        EXPECT_EQ(text::graphemes(c.text).size(), c.graphemes) << c.text;
        EXPECT_EQ(text::utf16Length(c.text), c.utf16) << c.text;
    }
    EXPECT_EQ(text::graphemes("a각é!"), (std::vector<std::string_view>{"a", "\u1100\u1161\u11A8", "e\u0301", "!"}));
    EXPECT_EQ(text::graphemes("a\r\nb\n"), (std::vector<std::string_view>{"a", "\r\n", "b", "\n"}));
}

TEST(Text, OffsetsNormalisationCaseAndTrimming) {
    std::string s = "a😀은b";
    EXPECT_EQ(text::utf16Offset(s, 5), 3u);  // after "a😀"
    EXPECT_EQ(text::byteOffset(s, 3), 5u);
    EXPECT_EQ(text::byteOffset(s, 99), s.size());
    EXPECT_EQ(text::nfc("\u1100\u1161"), "가");
    EXPECT_EQ(text::lowercased("ÉCOLE Grace"), "école grace");
    EXPECT_EQ(text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(text::trimmed("\u3000 hello\n\t "), "hello");
    EXPECT_EQ(text::trimmedBlanks("\u3000 \thello there\n\t "), "hello there\n");
    EXPECT_EQ(text::format("%.1f s in %d utterance%s", 2.05, 3, "s"), "2.0 s in 3 utterances");
    EXPECT_EQ(text::format("%s", std::string(300, 'x').c_str()).size(), 300u);
    EXPECT_TRUE(text::isValidUtf8("은혜"));
    EXPECT_FALSE(text::isValidUtf8("\xc3"));
    EXPECT_FALSE(text::isValidUtf8("plain ASCII then \xed\xa0\x80"));
    // Each ill-formed sequence becomes one U+FFFD; valid text comes back as it is.
    EXPECT_EQ(text::validUtf8("a\xff"
                              "b\xe1\x80"
                              "c"),
              "a\uFFFDb\uFFFDc");
    EXPECT_EQ(text::validUtf8("은혜 grace"), "은혜 grace");
    // Folding also maps what lowering keeps apart.
    EXPECT_EQ(text::caseFolded("Straße ſ GRACE"), "strasse s grace");
    EXPECT_EQ(text::caseFolded("Amen"), "amen");
}

TEST(Regex, IcuSyntaxTemplatesAndByteOffsets) {
    Regex bookChapter(R"((?<=\s|^)(\p{Hangul}+)\s*(\d+)장)");
    auto m = bookChapter.firstMatch("오늘 요한복음 3장 말씀");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(1), "요한복음");
    EXPECT_EQ(m->text(2), "3");
    EXPECT_EQ(m->start(), std::string("오늘 ").size());
    EXPECT_EQ(bookChapter.replaceAll("요한복음 3장, 로마서 8장", "$1 $2:"), "요한복음 3:, 로마서 8:");

    Regex caseless("(?i)holy spirit");
    EXPECT_TRUE(caseless.search("the HOLY Spirit came"));
    EXPECT_FALSE(caseless.fullMatch("the holy spirit"));
    Regex flagged("grace", {.caseInsensitive = true});
    EXPECT_EQ(flagged.allMatches("Grace, GRACE, grace").size(), 3u);
    Regex optional("(a)|(b)");
    auto mb = optional.firstMatch("b");
    ASSERT_TRUE(mb);
    EXPECT_FALSE(mb->has(1));
    EXPECT_TRUE(mb->has(2));
}

TEST(Regex, EscapedTextMatchesLiterally) {
    for (std::string literal : {"a.b*c", "(1+1)?", "[x]{2}|^$\\", "요한 3:16", "#a b-c"}) {
        Regex pattern(Regex::escape(literal));
        EXPECT_TRUE(pattern.fullMatch(literal)) << literal;
        EXPECT_FALSE(pattern.search("x")) << literal;
    }
}

TEST(Regex, OneSubjectServesManyPatterns) {
    const Regex::Subject subject("모세가 광야에서 \xff 말했다");
    EXPECT_TRUE(Regex("모세").search(subject));
    EXPECT_TRUE(Regex("광야\\S+ \uFFFD").search(subject));
    EXPECT_FALSE(Regex("여호수아").search(subject));
    EXPECT_THROW(Regex("(a|aa)+b", {.timeLimit = 5}).search(Regex::Subject(std::string(64, 'a') + "c")),
                 Regex::TimedOut);
}

TEST(Regex, BadPatternsAndRunawayMatchesFailCleanly) {
    EXPECT_THROW(Regex("(unclosed"), Regex::SyntaxError);
    Regex runaway("(a|aa)+b", {.timeLimit = 5});
    std::string text(60, 'a');
    text += "!";
    EXPECT_THROW(runaway.replaceAll(text, "x"), Regex::TimedOut);
    EXPECT_THROW(runaway.search(text), Regex::TimedOut);
    // The same pattern on a harmless text answers normally.
    EXPECT_EQ(runaway.replaceAll("aaab", "x"), "x");
}

TEST(Text, RepairsMalformedUtf8) {
    EXPECT_EQ(text::validUtf8("은혜"), "은혜");
    EXPECT_EQ(text::validUtf8("a\xff"
                              "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(text::validUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_TRUE(text::isValidUtf8(text::validUtf8("\xc3\x28\xe2\x82")));
}

TEST(Text, CaseBlindOrderSortsNamesAsPeopleDo) {
    const text::CaseBlindOrder order;
    std::vector<std::string> names{"gamma", "Beta", "alpha", "Zion", "Éden", "eden"};
    std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return order.before(a, b); });
    // Case does not count; an accent does, after the letter without it.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "eden", "Éden", "gamma", "Zion"}));
    EXPECT_FALSE(order.before("Grace", "grace"));
    EXPECT_FALSE(order.before("grace", "Grace"));
}

TEST(Text, DecompositionFoldingInTheLocaleAndTheFileBrowsersOrder) {
    EXPECT_EQ(text::nfd("Café 한"), "Cafe\u0301 \u1112\u1161\u11AB");
    EXPECT_EQ(text::nfd("plain"), "plain");
    EXPECT_EQ(text::nfd("a\xFF"), "a\uFFFD");

    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(text::caseFoldedInLocale("ILIK İsa Straße É"), "ilik i\u0307sa strasse é");
    const text::StandardOrder english;
    std::vector<std::string> names{"Song 10", "song 3", "주님", "Song 2", "Amazing"};
    std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return english.before(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"Amazing", "Song 2", "song 3", "Song 10", "주님"}));
    EXPECT_LT(english.key("Song 2"), english.key("Song 10"));
    icu::Locale::setDefault(icu::Locale("tr_TR"), status);
    EXPECT_EQ(text::caseFoldedInLocale("ILIK İsa"), "ılık isa");
    icu::Locale::setDefault(icu::Locale("ko_KR"), status);
    const text::StandardOrder korean;
    EXPECT_TRUE(korean.before("주님", "Amazing"));
    icu::Locale::setDefault(saved, status);
}

// ICU's own answers over the whole text, which the quick paths for caseless and decomposition-free
// characters must give byte for byte.
std::string icuLowered(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}
std::string icuFolded(const std::string& s, bool turkic) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT)
        .toUTF8String(out);
    return out;
}
std::string icuDecomposed(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::Normalizer2::getNFDInstance(status)->normalize(icu::UnicodeString::fromUTF8(s), status).toUTF8String(out);
    return out;
}

TEST(Text, CaseAndDecompositionAgreeWithIcuOnEveryText) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const std::vector<std::string> texts{
        "Amazing GRACE",
        "은혜 GRACE 주님",
        "Café é É",                        // composed and decomposed accents
        "e\u0301\u0323 a\u0323\u0301 x",   // marks out of canonical order after a base
        "\u0301\u0323 leading marks",
        "한\u0301글 학",                    // a mark after a syllable
        "\u1100\u1161\u11A8 각",            // jamo and a syllable
        "ILIK İsa ıi",                      // Turkish dotted and dotless i
        "ΣΑΣ Σ ΌΣΟΣ",                       // final sigma needs context
        "Straße ẞ ﬁ ŉ",
        "Ａｂｃ ｄ",                          // full-width letters
        "𐐀𐐨 𞤀",                            // Deseret and Adlam capitals
        "\u00C5\u212B",                     // Å and the Angstrom sign
        "주님 \u2028 사랑\u00A0해",
        "😀👨\u200D👩 ok",
        "\u0F73\u0F75 Tibetan vowels",
    };
    for (const char* locale : {"en_US", "tr_TR"}) {
        icu::Locale::setDefault(icu::Locale(locale), status);
        const bool turkic = std::string_view(locale) == "tr_TR";
        for (const std::string& s : texts) {
            EXPECT_EQ(text::lowercased(s), icuLowered(s)) << s;
            EXPECT_EQ(text::caseFolded(s), icuFolded(s, false)) << s;
            EXPECT_EQ(text::caseFoldedInLocale(s), icuFolded(s, turkic)) << locale << " " << s;
            EXPECT_EQ(text::nfd(s), icuDecomposed(s)) << s;
        }
    }
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // Every scalar of the first two planes, between a capital and a combining mark so that context
    // and reordering count.
    for (UChar32 c = 0x80; c < 0x20000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s = "A";
        icu::UnicodeString(c).toUTF8String(s);
        s += "\u0323b\u0301";
        ASSERT_EQ(text::lowercased(s), icuLowered(s)) << std::hex << c;
        ASSERT_EQ(text::caseFolded(s), icuFolded(s, false)) << std::hex << c;
        ASSERT_EQ(text::nfd(s), icuDecomposed(s)) << std::hex << c;
    }
    icu::Locale::setDefault(saved, status);
}

TEST(Text, ContainsIgnoringCase) {
    struct Case {
        std::string text, part;
        bool contains;
    };
    // clang-format off
    const Case cases[] = {
        {"Amen, amen", "AMEN", true},  {"AMEN to that", "amen t", true}, {"Straße", "STRASSE", true},
        {"ÉCOLE", "école", true},      {"Amen", "amén", false},          {"은혜와 평강", "평강", true},
        {"anything", "", true},        {"", "a", false},                 {"short", "longer than it", false},
        {"은혜 GRACE 평강", "grace", true}, {"은혜 평강", "grace", false},   {"\u212Aing", "KING", true},
        {"o\uFB03ce", "OFFICE", true},  {"stra\u00DFe", "strasse", true}, {"\u017Fin", "SIN", true},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(text::containsIgnoringCase(c.text, c.part), c.contains) << c.text << " / " << c.part;
}

// Bytes that are not UTF-8: each ill-formed sequence reads as one U+FFFD; offsets and group texts
// stay those of the bytes given, so a caller can cut the text at them.
TEST(Regex, OffsetsAreThoseOfTheBytesGivenWhateverTheyHold) {
    Regex word("(\\p{Hangul}+)(\\d*)");
    struct Case {
        std::string text;
        std::size_t start, end;
    };
    // clang-format off
    const Case cases[] = {
        {"\xff은혜1", 1, 8},
        {"\xff\xff\xff\xff삼장", 4, 10},
        {"\xe2\x82 은혜", 3, 9},                  // a cut three-byte sequence
        {"\xed\xa0\x80은", 3, 6},                // a surrogate written in UTF-8
        {"\xf0\x9f\x98 은", 4, 7},               // a cut four-byte sequence
        {"a\xc0\xaf은", 3, 6},                    // an overlong "/"
        {std::string("\0\xfe", 2) + "은\x80", 2, 5},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto m = word.firstMatch(c.text);
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->start(), c.start) << c.text;
        EXPECT_EQ(m->end(), c.end) << c.text;
        EXPECT_EQ(m->text(), c.text.substr(c.start, c.end - c.start));
        auto all = word.allMatches(c.text);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].start(), c.start);
        EXPECT_EQ(word.firstMatch(c.text, c.end), std::nullopt);
    }
    // Starting inside a character or an ill-formed sequence counts from the next character.
    EXPECT_EQ(word.firstMatch("\xff\xff은혜", 1)->start(), 2u);
    EXPECT_EQ(word.firstMatch("은혜 사랑", 1)->start(), 3u);
    // Replacing gives valid UTF-8.
    EXPECT_EQ(word.replaceAll("\xff은혜", "X"), "\xEF\xBF\xBDX");
}

TEST(Text, ValidUtf8ReplacesEachIllFormedSequenceOnce) {
    const std::string r = "\xEF\xBF\xBD";
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"은혜", "은혜"},
        {"\xff", r},
        {"\xff\xfe", r + r},
        {"\xe2\x82", r},
        {"\xe2\x82!", r + "!"},
        {"\xed\xa0\x80", r + r + r},
        {"\xc0\xaf", r + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // clang-format on
    for (const auto& [bytes, valid] : rows) {
        EXPECT_EQ(text::validUtf8(bytes), valid);
        EXPECT_TRUE(text::isValidUtf8(text::validUtf8(bytes)));
        // The other helpers read the text as validUtf8 would make it.
        EXPECT_EQ(text::utf16Length(bytes), text::utf16Length(valid));
        EXPECT_EQ(text::graphemeCount(bytes), text::graphemeCount(valid));
        EXPECT_EQ(text::byteOffset(bytes, text::utf16Length(bytes)), bytes.size());
        EXPECT_EQ(text::nfc(bytes), valid);
        EXPECT_EQ(text::lowercased(bytes), valid);
    }
    EXPECT_EQ(text::trimmed(" \xff "), "\xff");
    // The characters of any bytes are views that join back into them.
    const std::string mixed =
        "a\xff\xe2\x82은\xed\xa0\x80"
        "e\xcc\x81";
    std::string joined;
    for (std::string_view c : text::graphemes(mixed)) joined += c;
    EXPECT_EQ(joined, mixed);
}

TEST(Regex, BudgetIsSharedAcrossMatchesAndSpentOnceUsed) {
    Regex slow("(a|aa)+$", {.timeLimit = Regex::kOutsideTimeLimit});
    Regex fast("b");
    const std::string line = std::string(40, 'a') + "!";
    MatchBudget budget(120);
    EXPECT_THROW(slow.search(line, &budget), Regex::TimedOut);  // the pattern's own limit: 50
    EXPECT_EQ(budget.left(), 70);
    EXPECT_THROW(slow.replaceAll(line, "x", &budget), Regex::TimedOut);
    EXPECT_EQ(budget.left(), 20);
    EXPECT_THROW(slow.allMatches(line, &budget), Regex::TimedOut);  // the budget runs out first
    EXPECT_TRUE(budget.spent());
    EXPECT_THROW(fast.search("b", &budget), Regex::TimedOut);  // nothing is left, even for a fast one
    EXPECT_TRUE(fast.search("b"));
}

// Matchers are kept from one call for the next: what a call set up (its budget, its text, the work
// it spent) is not carried into the next one, from whichever thread it comes.
TEST(Regex, EachCallStartsAfreshOnAKeptMatcher) {
    Regex slow("(a|aa)+$", {.timeLimit = Regex::kOutsideTimeLimit});
    const std::string line = std::string(22, 'a') + "!";  // a few units of work, well under the limit
    MatchBudget tiny(1);
    EXPECT_THROW(slow.search(line, &tiny), Regex::TimedOut);
    EXPECT_FALSE(slow.search(line));  // no budget now
    EXPECT_THROW(slow.search(std::string(40, 'a') + "!"), Regex::TimedOut);
    EXPECT_FALSE(slow.search(line));  // the time spent before does not count
    EXPECT_TRUE(slow.fullMatch("aaa"));

    Regex label(R"(^(?:chorus|c|후렴)\s*(\d*)$)");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string text = (i % 2 == 0 ? "후렴 " : "verse ") + std::to_string(t * 1000 + i);
                if (label.fullMatch(text) != (i % 2 == 0)) ++wrong;
                const auto match = label.firstMatch(text);
                if (match.has_value() != (i % 2 == 0) || (match && match->text(1) != std::to_string(t * 1000 + i))) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace cantavo
