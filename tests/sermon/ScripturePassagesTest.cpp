/*
 * Runs pasted Bible text through Scripture::parse and checks what Scripture::pair and
 * Scripture::passages make of verse lists. parse turns text into Parsed values of book, chapter,
 * verse and words; pair keeps the Korean verses and attaches English words to them; passages joins
 * neighbouring verses into names such as 요한복음 3:16-17. The three share no state here, so each test
 * builds its own input, and the last one also chains parse into passages.
 */
#include "sermon/ScripturePassages.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using Scripture::Parsed;

// A number starts a new verse when it is the next one expected, counting from the reference. After
// 요 3:16 the numbers 16, 17 and 18 split the text in turn, while a leading 17 stays among the
// words because 16 was due. A range also sets an end: with 3:16-17 the 18 is kept in the words of
// verse 17. Text without a reference gets an empty book and chapter 0, and is numbered from 1.
TEST(ScripturePassages, ParsesPastedPassages) {
    struct Case {
        // Printed when the comparison fails, since all rows share one EXPECT_EQ and would
        // otherwise be hard to tell apart.
        const char* name;
        const char* text;
        std::vector<Parsed> verses;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"reference line, one verse a line", "요 3:16-17\n16 하나님이 세상을 이처럼\n17 하나님이 그 아들을",
         {{"요한복음", 3, 16, "하나님이 세상을 이처럼"}, {"요한복음", 3, 17, "하나님이 그 아들을"}}},
        {"reference and words on one line", "요한복음 3장 16절 하나님이 세상을 이처럼 사랑하사",
         {{"요한복음", 3, 16, "하나님이 세상을 이처럼 사랑하사"}}},
        {"bracketed reference", "[요 3:16] For God so loved the world",
         {{"요한복음", 3, 16, "For God so loved the world"}}},
        {"bracketed with other text inside", "(요 3:16, 개역한글) 하나님이 세상을",
         {{"요한복음", 3, 16, "하나님이 세상을"}}},
        {"several verses on one line", "요 3:16\n16 하나님이 17 하나님이 그 18 저를 믿는",
         {{"요한복음", 3, 16, "하나님이"}, {"요한복음", 3, 17, "하나님이 그"}, {"요한복음", 3, 18, "저를 믿는"}}},
        {"the first number is not the expected one", "요 3:16\n17 하나님이 그 아들을\n또 말씀하시되",
         {{"요한복음", 3, 16, "17 하나님이 그 아들을 또 말씀하시되"}}},
        {"a number past the range end", "요 3:16-17\n16 하나님이 17 그 아들을 18 저를 믿는",
         {{"요한복음", 3, 16, "하나님이"}, {"요한복음", 3, 17, "그 아들을 18 저를 믿는"}}},
        {"no reference", "1 태초에 하나님이 천지를 창조하시니라\n2 땅이 혼돈하고",
         {{"", 0, 1, "태초에 하나님이 천지를 창조하시니라"}, {"", 0, 2, "땅이 혼돈하고"}}},
        {"numbers that are no verse numbers", "요 3:16\n16 요한복음 3:16 말씀과 5 6 숫자 끝 7",
         {{"요한복음", 3, 16, "요한복음 3:16 말씀과 5 6 숫자 끝 7"}}},
        {"a book of three words is no reference", "Song of Songs 2:1\nI am a rose of Sharon",
         {{"", 0, 1, "Song of Songs 2:1 I am a rose of Sharon"}}},
        {"an empty line does not split a verse; a reference does",
         "시 23:1\n1 여호와는 나의 목자시니\n\n내가 부족함이 없으리로다\n시 23:2\n그가 나를",
         {{"시편", 23, 1, "여호와는 나의 목자시니 내가 부족함이 없으리로다"}, {"시편", 23, 2, "그가 나를"}}},
        {"verse marks 절 and the full-width colon", "롬 8：28\n28절 우리가 알거니와",
         {{"로마서", 8, 28, "우리가 알거니와"}}},
        {"an English book of two words", "1 John 4:8\n8. He who doesn't love doesn't know God",
         {{"1 John", 4, 8, "He who doesn't love doesn't know God"}}},
        {"Song of Songs by its short form", "아 2:1\n1 나는 사론의 수선화요", {{"아가서", 2, 1, "나는 사론의 수선화요"}}},
        {"Windows line ends", "요 3:16\r\n16 하나님이\r\n세상을", {{"요한복음", 3, 16, "하나님이 세상을"}}},
        {"nothing", "", {}},
        {"a reference alone", "요 3:16", {}},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(Scripture::parse(c.text), c.verses) << c.name;
}

// Pasted lines with a long run of blanks where a reference could go on: the reference patterns
// would try the run in every way they can split it, so each gives up at its work limit; the lines
// read as they would without it.
TEST(ScripturePassages, LinesWithLongRunsOfBlanks) {
    const std::string blanks(20000, ' ');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Parsed> verses;
    };
    // In the first two cases no reference is recognized, so the whole line, run included, becomes
    // verse 1 of an unnamed book. In the third the reference is complete before the run: both runs
    // are dropped, and the 16 between them is taken as the expected verse number.
    for (const Case& c : {
             Case{"a bracket never closed",
                  "[요 3:16" + blanks + "하나님이 세상을",
                  {{"", 0, 1, "[요 3:16" + blanks + "하나님이 세상을"}}},
             Case{"a chapter without a verse",
                  "요 3장" + blanks + "하나님이",
                  {{"", 0, 1, "요 3장" + blanks + "하나님이"}}},
             Case{"a reference before the run",
                  "요 3:16" + blanks + "16" + blanks + "하나님이 세상을",
                  {{"요한복음", 3, 16, "하나님이 세상을"}}},
         }) {
        EXPECT_EQ(Scripture::parse(c.text), c.verses) << c.name;
    }
}

TEST(ScripturePassages, UnreadableNumbersFallBack) {
    // Full-width digits match the patterns but do not read as numbers: chapter 0, first verse 1.
    EXPECT_EQ(Scripture::parse("요 ３:１６ 하나님이"), (std::vector<Parsed>{{"요한복음", 0, 1, "하나님이"}}));
}

TEST(ScripturePassages, PairsKoreanWithEnglish) {
    const std::vector<Parsed> korean = {{"요한복음", 3, 16, "하나님이"}, {"요한복음", 3, 17, "그 아들을"}};
    // By chapter and verse, the book playing no part; the first English verse of a key wins.
    auto byKey = Scripture::pair(korean, {{"John", 3, 17, "For God didn't send"},
                                          {"John", 3, 16, "For God so loved"},
                                          {"John", 3, 16, "a second 3:16"}});
    // Stops the test here on a wrong count, because the next lines index both elements.
    ASSERT_EQ(byKey.size(), 2u);
    EXPECT_EQ(byKey[0], (PreparedVerse{"요한복음", 3, 16, "하나님이", "For God so loved"}));
    EXPECT_EQ(byKey[1], (PreparedVerse{"요한복음", 3, 17, "그 아들을", "For God didn't send"}));

    // English pasted without a reference: by position when the counts agree, else none.
    auto byPosition = Scripture::pair(korean, {{"", 0, 1, "For God so loved"}, {"", 0, 2, "For God didn't send"}});
    // The English keys are 0:1 and 0:2, which match neither 3:16 nor 3:17, so the two lists of two
    // are joined in order.
    EXPECT_EQ(byPosition[1].english, "For God didn't send");
    auto uneven = Scripture::pair(korean, {{"", 0, 1, "For God so loved"}});
    EXPECT_EQ(uneven[0].english, std::nullopt);
    EXPECT_EQ(uneven[1].english, std::nullopt);
    // Some keys match: the others get nothing.
    auto partly = Scripture::pair(korean, {{"John", 3, 16, "For God so loved"}, {"John", 3, 18, "He who believes"}});
    EXPECT_EQ(partly[0].english, "For God so loved");
    // Both lists hold two verses here as well, but one key matched, so position is not used: 3:18
    // must not end up beside 3:17.
    EXPECT_EQ(partly[1].english, std::nullopt);
    // The result follows the Korean list, so English alone gives no verses.
    EXPECT_TRUE(Scripture::pair({}, {{"John", 3, 16, "For God so loved"}}).empty());
}

TEST(ScripturePassages, NamesRunsOfVerses) {
    // 16 and 17 form a run, and 19 starts another because 18 is missing. The verse without a book
    // yields no name. The last two have consecutive numbers, 16 and 17, but different books, so
    // they stay apart.
    const std::vector<Parsed> verses = {{"요한복음", 3, 16, "a"}, {"요한복음", 3, 17, "b"}, {"요한복음", 3, 19, "c"},
                                        {"", 0, 1, "d"},          {"요한복음", 3, 16, "e"}, {"로마서", 3, 17, "f"}};
    EXPECT_EQ(Scripture::passages(verses),
              (std::vector<std::string>{"요한복음 3:16-17", "요한복음 3:19", "요한복음 3:16", "로마서 3:17"}));
    EXPECT_TRUE(Scripture::passages({}).empty());
    EXPECT_EQ(Scripture::passages(Scripture::parse("요 3:16-17\n16 하나님이\n17 그 아들을")),
              std::vector<std::string>{"요한복음 3:16-17"});
}

}  // namespace
}  // namespace cantavo
