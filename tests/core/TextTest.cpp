#include "core/Text.h"

#include <gtest/gtest.h>

#include "core/Regex.h"

namespace cantavo {
namespace {

TEST(Text, CountsCharactersAsReadersDo) {
    struct Case {
        std::string text;
        std::size_t graphemes, utf16;
    };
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
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemeCount(c.text), c.graphemes) << c.text;
        EXPECT_EQ(text::graphemes(c.text).size(), c.graphemes) << c.text;
        EXPECT_EQ(text::utf16Length(c.text), c.utf16) << c.text;
    }
    EXPECT_EQ(text::graphemes("a각é!"),
              (std::vector<std::string_view>{"a", "\u1100\u1161\u11A8", "e\u0301", "!"}));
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
    EXPECT_EQ(text::validUtf8("a\xff" "b\xe1\x80" "c"), "a\uFFFDb\uFFFDc");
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
        Regex pattern(Regex::escaped(literal));
        EXPECT_TRUE(pattern.fullMatch(literal)) << literal;
        EXPECT_FALSE(pattern.search("x")) << literal;
    }
}

TEST(Regex, OneSubjectServesManyPatterns) {
    const Regex::Subject subject("모세가 광야에서 \xff 말했다");
    EXPECT_TRUE(Regex("모세").search(subject));
    EXPECT_TRUE(Regex("광야\\S+ \uFFFD").search(subject));
    EXPECT_FALSE(Regex("여호수아").search(subject));
    EXPECT_THROW(Regex("(a|aa)+b", {.timeLimit = 5}).search(Regex::Subject(std::string(64, 'a') + "c")), Regex::TimedOut);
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

}  // namespace
}  // namespace cantavo
