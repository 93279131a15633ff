/*
 * Walks, trims and splits UTF-8 text by scalar and by character, and checks the byte offsets as
 * well as the values. Ill-formed bytes are the recurring case: a walk reports them as U+FFFD,
 * while the wellFormed flag still tells them from a U+FFFD that is really in the text, and
 * trimming relies on that difference.
 */
#include "core/CodePoints.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace cantavo {
namespace {

using Walked = std::vector<std::tuple<UChar32, std::size_t, std::size_t>>;

// Each entry is the scalar, its first byte and the byte after its last.
Walked walk(std::string_view text) {
    Walked out;
    codepoints::forEach(text, [&](UChar32 c, std::size_t start, std::size_t end) { out.emplace_back(c, start, end); });
    return out;
}

// Every ill-formed sequence reads as one U+FFFD over exactly the bytes validUtf8 replaces, so that
// a walk over raw bytes and one over the repaired text see the same scalars.
TEST(CodePoints, IllFormedBytesReadAsOneReplacementEach) {
    struct Case {
        const char* name;
        std::string bytes;
        Walked scalars;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"ASCII, Hangul and an emoji", "a은😀", {{'a', 0, 1}, {0xC740, 1, 4}, {0x1F600, 4, 8}}},
        {"a stray continuation byte", "a\x80" "b", {{'a', 0, 1}, {0xFFFD, 1, 2}, {'b', 2, 3}}},
        {"a sequence cut short", "\xe2\x82!", {{0xFFFD, 0, 2}, {'!', 2, 3}}},
        {"an overlong slash", "\xc0\xaf", {{0xFFFD, 0, 1}, {0xFFFD, 1, 2}}},
        {"a surrogate", "\xed\xa0\x80", {{0xFFFD, 0, 1}, {0xFFFD, 1, 2}, {0xFFFD, 2, 3}}},
        {"a real U+FFFD", "\xEF\xBF\xBD", {{0xFFFD, 0, 3}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.bytes), c.scalars);
        // Only the counts are compared, because the repair moves offsets: "a\x80b" has three
        // bytes, but five once the stray byte becomes a three-byte U+FFFD.
        EXPECT_EQ(walk(text::validUtf8(c.bytes)).size(), c.scalars.size());
    }
    EXPECT_FALSE(codepoints::scalarAt("\xe2\x82!", 0).wellFormed);
    EXPECT_TRUE(codepoints::scalarAt("\xEF\xBF\xBD", 0).wellFormed);
    // The offset is the end of the scalar wanted: "a" fills byte 0 and the syllable bytes 1 to 3,
    // so 4 finds the syllable.
    const auto last = codepoints::scalarBefore("a은", 4);
    EXPECT_EQ(std::tie(last.value, last.start, last.end, last.wellFormed), std::make_tuple(0xC740, 1u, 4u, true));
}

TEST(CodePoints, TrimmingStopsAtIllFormedBytes) {
    auto space = [](UChar32 c) { return c == ' ' || c == 0x3000; };
    EXPECT_EQ(codepoints::trimmedWhere("\u3000 은혜  ", space), "은혜");
    EXPECT_EQ(codepoints::trimmedWhere(" \xff ", space), "\xff");
    EXPECT_EQ(codepoints::trimmedWhere("   ", space), "");
    // U+FFFD itself is a scalar like any other: only ill-formed bytes stop the trimming.
    auto replacement = [](UChar32 c) { return c == 0xFFFD; };
    EXPECT_EQ(codepoints::trimmedWhere("\xEF\xBF\xBD"
                                       "a\xEF\xBF\xBD",
                                       replacement),
              "a");
    // The predicate accepts U+FFFD, yet the bad byte stays, so trimming cannot go by the reported
    // value alone.
    EXPECT_EQ(codepoints::trimmedWhere("\xff"
                                       "a",
                                       replacement),
              "\xff"
              "a");
}

TEST(CodePoints, RunsOfScalarsAndOfCharacters) {
    auto hangul = [](UChar32 c) { return codepoints::isHangul(c); };
    EXPECT_EQ(codepoints::scalarRuns("은혜 and 믿음!", hangul), (std::vector<std::string_view>{"은혜", "믿음"}));
    // A letter with its combining accent is one character, kept or dropped by its first scalar.
    auto latin = [](UChar32 c) { return codepoints::isAsciiLetter(c); };
    // The accented "e" counts by its first scalar and joins the "t"; the precomposed U+00E9 is no
    // ASCII letter and ends the run.
    EXPECT_EQ(codepoints::characterRuns("e\u0301t\u00e9 1", latin), (std::vector<std::string_view>{"e\u0301t"}));
    // By scalars the accent is tested on its own and splits the run.
    EXPECT_EQ(codepoints::scalarRuns("e\u0301t", latin), (std::vector<std::string_view>{"e", "t"}));
    std::vector<UChar32> firsts;
    codepoints::forEachCharacter("\xff\u1100\u1161!",
                                 [&](UChar32 c, std::size_t, std::size_t) { firsts.push_back(c); });
    // The two jamo form one character, so only the leading one is reported.
    EXPECT_EQ(firsts, (std::vector<UChar32>{0xFFFD, 0x1100, '!'}));
}

TEST(CodePoints, HangulAndLineBreakClasses) {
    EXPECT_TRUE(codepoints::isHangulSyllable(0xAC00));
    EXPECT_TRUE(codepoints::isHangulSyllable(0xD7A3));
    // One past the last syllable, 0xD7A3, to pin the upper bound.
    EXPECT_FALSE(codepoints::isHangulSyllable(0xD7A4));
    EXPECT_FALSE(codepoints::isHangulSyllable(0x3131));
    EXPECT_TRUE(codepoints::isHangul(0x3131));  // a compatibility jamo
    EXPECT_TRUE(codepoints::isHangul(0x1100));  // a leading jamo
    EXPECT_FALSE(codepoints::isHangul(0xFFFD));
    for (UChar32 c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) EXPECT_TRUE(codepoints::isLineBreak(c)) << c;
    EXPECT_FALSE(codepoints::isLineBreak(' '));
}

}  // namespace
}  // namespace cantavo
