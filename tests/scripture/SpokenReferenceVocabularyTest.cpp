/*
 * Pins down the tables and text rewriting that the reading of spoken Bible references rests on.
 * Names in Korean or English are looked up as lists of book numbers, so a name shared by two books
 * gives both, and an unknown name gives no list at all. Around these lookups, number words become
 * digits, a carried book is written into a line that opens with a chapter, and the expressions
 * split a line into numbered groups. The tests share no state and can run in any order.
 */
#include "scripture/SpokenReferenceVocabulary.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using namespace SpokenReferences;
using Books = std::optional<std::vector<int>>;

Books list(std::initializer_list<int> books) { return std::vector<int>(books); }

TEST(SpokenReferenceVocabulary, KoreanNamesLongestFirst) {
    const auto& names = koreanNames();
    // Stops the test here on a wrong count, since the next lines index the table.
    ASSERT_EQ(names.size(), 125u);
    EXPECT_EQ(names[0], (KoreanName{"데살로니가전서", {52}}));
    EXPECT_EQ(names[1], (KoreanName{"데살로니가후서", {53}}));
    auto find = [&](const std::string& name) -> Books {
        for (const auto& entry : names)
            if (entry.name == name) return entry.books;
        return std::nullopt;
    };
    EXPECT_EQ(find("시편"), list({19}));
    EXPECT_EQ(find("요한"), list({43}));
    EXPECT_EQ(find("마가"), list({41}));
    EXPECT_EQ(find("애가"), list({25}));
    EXPECT_EQ(find("사무엘"), list({9, 10}));
    EXPECT_EQ(find("누가복음"), list({42}));
    EXPECT_EQ(find("복음"), std::nullopt);
    // 누가 is also the everyday Korean word for "who"; it is absent although 요한 and 마가 are present.
    EXPECT_EQ(find("누가"), std::nullopt);
    for (std::size_t i = 1; i < names.size(); ++i) {
        auto length = [](const std::string& s) { return s.size(); };  // Hangul: 3 bytes a syllable
        if (length(names[i - 1].name) == length(names[i].name)) {
            // Strictly less, so a name listed twice fails here as well as a pair out of byte
            // order.
            EXPECT_LT(names[i - 1].name, names[i].name);
        }
    }
    EXPECT_TRUE(ownNames().count("계시록"));
    EXPECT_TRUE(ownNames().count("요한일서"));
    // 요한 is in koreanNames() as book 43 and still not in this set.
    EXPECT_FALSE(ownNames().count("요한"));
}

TEST(SpokenReferenceVocabulary, PatternAllowsASpaceBeforeASuffix) {
    EXPECT_EQ(pattern("고린도전서"), "고린도\\s?전서");
    EXPECT_EQ(pattern("요한복음"), "요한\\s?복음");
    EXPECT_EQ(pattern("사무엘상"), "사무엘\\s?상");
    EXPECT_EQ(pattern("요한계시록"), "요한\\s?계시록");
    // A name that is nothing but a suffix gets no optional space, though the same syllables do
    // inside 요한계시록.
    EXPECT_EQ(pattern("계시록"), "계시록");
    EXPECT_EQ(pattern("하박국"), "하박국");
    EXPECT_EQ(pattern("시편"), "시편");
}

// The whole name decides, not its beginning: 요 is book 43 while 요일 is 62.
TEST(SpokenReferenceVocabulary, BooksForKoreanNames) {
    struct Case {
        std::string name;
        Books books;
    };
    // clang-format off
    const Case cases[] = {
        {"사무엘", list({9, 10})}, {"사무엘상", list({9})}, {"사무엘 상", list({9})}, {"고린도", list({46, 47})},
        {"요", list({43})},        {"요일", list({62})},    {"계", list({66})},      {"없는책", std::nullopt},
        {"사무엘\u00a0상", std::nullopt},  // only ordinary spaces are ignored
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(booksForKorean(c.name), c.books) << c.name;
}

// A volume picks one numbered book: John alone is 43, but with 1 to 3 it is 62 to 64. Kings
// without a volume keeps both books, and a volume the book does not have gives nothing.
TEST(SpokenReferenceVocabulary, EnglishBooks) {
    struct Case {
        std::string name;
        std::optional<int> volume;
        Books books;
    };
    // clang-format off
    const Case cases[] = {
        {"Psalm", {}, list({19})},           {"Psalms", {}, list({19})},       {"Song of Solomon", {}, list({22})},
        {"Song of Songs", {}, list({22})},   {"Revelations", {}, list({66})},  {"John", {}, list({43})},
        {"John", 1, list({62})},             {"John", 2, list({63})},          {"john", 3, list({64})},
        {"John", 4, std::nullopt},            {"Kings", {}, list({11, 12})},    {"Kings", 2, list({12})},
        {"Genesis", 1, std::nullopt},         {"Genesis", {}, list({1})},       {"Hezekiah", {}, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(englishBooks(c.name, c.volume), c.books) << c.name;
    EXPECT_EQ(volumeWord("First"), 1);
    EXPECT_EQ(volumeWord("2nd"), 2);
    EXPECT_EQ(volumeWord("3"), 3);
    // Zero, not an empty optional, is the answer for a word that is no volume.
    EXPECT_EQ(volumeWord("fourth"), 0);
}

// Tens and units join into one number across a space or hyphen, but "three sixteen" stays two
// numbers. The long s in the last case folds to a plain s in Unicode, so matching that ignores
// case must not take the word for six.
TEST(SpokenReferenceVocabulary, EnglishNumberWords) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"John three sixteen", "John 3 16"}, {"Twenty-One", "21"},           {"twenty one", "21"},
        {"a hundred", "a hundred"},          {"someone", "someone"},        {"verse Sixteen", "verse 16"},
        {"the first verse", "the first verse"}, {"ninety-nine and nineteen", "99 and 19"}, {"ſix", "ſix"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(englishNumbers(c.text), c.expected) << c.text;
}

TEST(SpokenReferenceVocabulary, CarriedBookGoesBeforeAnOpeningChapter) {
    EXPECT_EQ(withCarried("3장 16절 말씀입니다", 43), "요한복음 3장 16절 말씀입니다");
    EXPECT_EQ(withCarried("우리 3장", 43), "우리 요한복음 3장");
    EXPECT_EQ(withCarried("  23편", 19), "  시편 23편");
    EXPECT_EQ(withCarried("3장 16절", std::nullopt), "3장 16절");
    EXPECT_EQ(withCarried("3장 16절", 0), "3장 16절");
    // Only book numbers 1 to 66 have a name to insert; 0 and 67 leave the line as it was.
    EXPECT_EQ(withCarried("3장 16절", 67), "3장 16절");
    EXPECT_EQ(withCarried("말씀 3장 16절", 43), "말씀 3장 16절");
}

TEST(SpokenReferenceVocabulary, ExpressionGroups) {
    const auto& e = expressions();
    auto m = e.korean.firstMatch("사무엘상 3장 4절부터 10절까지");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(1), "사무엘상");
    EXPECT_EQ(m->text(2), "3");
    EXPECT_EQ(m->text(3), "4");
    EXPECT_EQ(m->text(4), "10");
    // The unit after the end number tells an end verse from an end chapter: in 16절부터 5장까지 the 5
    // must not close a verse range.
    EXPECT_EQ(m->text(5), "절");

    m = e.english.firstMatch("first John chapter 4 verse 8 to 10");
    ASSERT_TRUE(m);
    // The volume is captured as spoken; volumeWord turns it into 1.
    EXPECT_EQ(m->text(1), "first");
    EXPECT_EQ(m->text(2), "John");
    EXPECT_EQ(m->text(4), "4");
    EXPECT_EQ(m->text(7), "8");
    EXPECT_EQ(m->text(10), "10");

    m = e.looseChapterVerse.firstMatch("23편, 1절");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(1), "23");
    EXPECT_EQ(m->text(2), "편");
    EXPECT_EQ(m->text(3), "1");

    EXPECT_TRUE(e.bareBook.search("오늘 본문은 요한복음, 그리고"));
    EXPECT_FALSE(e.bareBook.search("요한복음 3장"));
    EXPECT_FALSE(e.bareBook.search("요한복음입니다"));
    EXPECT_FALSE(e.verseOnly.search("16절지"));  // 절지 is a word, not a verse
    EXPECT_TRUE(e.koreanColon.search("요 3:16"));
    // This text has the full-width colon, which counts like the ASCII one above.
    EXPECT_TRUE(e.koreanColon.search("요한복음 3：16"));
}

}  // namespace
}  // namespace cantavo
