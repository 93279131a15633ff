/*
 * Checks the tables of Bible books, and the lookups derived from them, against expectations
 * written out by hand. Two numberings run through the tests: a row index from 0 into all(), where
 * the volumes of one book share a row, and a book number from 1 to 66 in numbered(). The tests go
 * from the tables to the names, patterns and chapter counts built on them, and end with the Korean
 * short forms, which must lead back to names in numbered().
 */
#include "scripture/BibleBooks.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "ScriptureFixtures.h"
#include "scripture/KoreanAbbreviations.h"

namespace cantavo {
namespace {

using namespace BibleBooks;

// The two sizes fit together: 49 rows are single books, seven hold two volumes and one holds
// three, and 49 + 14 + 3 = 66.
TEST(BibleBooks, NumbersEveryBookAndVolumeInCanonicalOrder) {
    ASSERT_EQ(all().size(), 57u);
    ASSERT_EQ(numbered().size(), 66u);
    struct Row {
        int number;
        const char* korean;
        const char* english;
        // Index into all(), which falls behind the number wherever volumes share a row: both books
        // of Samuel are entry 8, so 1 Kings, number 11, is entry 9.
        int entry;
    };
    // clang-format off
    const Row rows[] = {
        {1, "창세기", "Genesis", 0},          {6, "여호수아", "Joshua", 5},        {9, "사무엘상", "1 Samuel", 8},
        {10, "사무엘하", "2 Samuel", 8},      {11, "열왕기상", "1 Kings", 9},      {14, "역대하", "2 Chronicles", 10},
        {19, "시편", "Psalm", 15},            {22, "아가서", "Song of Songs", 18}, {23, "이사야", "Isaiah", 19},
        {39, "말라기", "Malachi", 35},        {40, "마태복음", "Matthew", 36},     {43, "요한복음", "John", 39},
        {46, "고린도전서", "1 Corinthians", 42}, {53, "데살로니가후서", "2 Thessalonians", 47},
        {55, "디모데후서", "2 Timothy", 48}, {60, "베드로전서", "1 Peter", 53},   {62, "요한일서", "1 John", 54},
        {63, "요한이서", "2 John", 54},       {64, "요한삼서", "3 John", 54},      {66, "요한계시록", "Revelation", 56},
    };
    // clang-format on
    for (const auto& row : rows) {
        const Numbered* b = book(row.number);
        ASSERT_NE(b, nullptr) << row.number;
        EXPECT_EQ(b->number, row.number);
        EXPECT_EQ(b->korean, row.korean);
        EXPECT_EQ(b->english, row.english);
        EXPECT_EQ(b->entry, row.entry);
    }
    for (std::size_t i = 0; i < numbered().size(); ++i) EXPECT_EQ(numbered()[i].number, static_cast<int>(i) + 1);
    // Just outside 1 to 66 the answer is null, so a caller has to test the pointer before using
    // it.
    EXPECT_EQ(book(0), nullptr);
    EXPECT_EQ(book(67), nullptr);
}

TEST(BibleBooks, ExactlyEightRowsComeInVolumes) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < all().size(); ++i)
        if (isVolumes(all()[i])) rows.push_back(static_cast<int>(i));
    EXPECT_EQ(rows, (std::vector<int>{8, 9, 10, 42, 47, 48, 53, 54}));
    EXPECT_FALSE(isVolumes(all()[5]));  // "여호수아서" has no volume suffix
    EXPECT_FALSE(isVolumes(all()[56]));
    // Row 39 is the Gospel of John, a single book; the three letters of John are row 54.
    EXPECT_FALSE(isVolumes(all()[39]));
    EXPECT_TRUE(isVolumes(all()[54]));
}

// numbers() goes the other way from the entry field: row 54 gives 62, 63 and 64. An index outside
// the rows gives an empty list, not an error.
TEST(BibleBooks, NumbersOfARow) {
    EXPECT_EQ(numbers(8), (std::vector<int>{9, 10}));
    EXPECT_EQ(numbers(54), (std::vector<int>{62, 63, 64}));
    EXPECT_EQ(numbers(39), (std::vector<int>{43}));
    EXPECT_TRUE(numbers(-1).empty());
    EXPECT_TRUE(numbers(57).empty());
}

TEST(BibleBooks, DerivedNameTables) {
    EXPECT_EQ(koreanNames().size(), 78u);
    // One fewer than the 57 rows, which fits the Gospel and the letters sharing the name "John",
    // counted once below.
    EXPECT_EQ(englishNames().size(), 56u);
    EXPECT_EQ(std::count(englishNames().begin(), englishNames().end(), "John"), 1);
    EXPECT_EQ(spellings().at("John"), (std::vector<std::string>{"요한", "복음"}));

    // Copied into an ordered map so that the comparison does not depend on the order in which
    // twoVolumeStems() lists its entries.
    std::map<std::string, std::vector<std::string>> stems(twoVolumeStems().begin(), twoVolumeStems().end());
    // clang-format off
    std::map<std::string, std::vector<std::string>> expected = {
        {"사무엘", {"사무엘상", "사무엘하"}},         {"열왕기", {"열왕기상", "열왕기하"}},
        {"역대", {"역대상", "역대하"}},               {"고린도", {"고린도전서", "고린도후서"}},
        {"데살로니가", {"데살로니가전서", "데살로니가후서"}}, {"디모데", {"디모데전서", "디모데후서"}},
        {"베드로", {"베드로전서", "베드로후서"}},
    };
    // clang-format on
    EXPECT_EQ(stems, expected);  // no key for the letters of John (three names) or Joshua

    const std::string& pattern = englishPattern();
    EXPECT_TRUE(pattern.starts_with("Genesis|Exodus|"));
    EXPECT_NE(pattern.find("|Psalms?|"), std::string::npos);
    EXPECT_NE(pattern.find("|Song of Songs|Song of Solomon|"), std::string::npos);
    EXPECT_TRUE(pattern.ends_with("|Jude|Revelation"));
}

// The name must stand at the very start, so "The Book 2" fails, and a Latin name must end there,
// so "Samuels" and "Bookish" fail. No number has to follow: "João disse" matches too.
TEST(BibleBooks, VolumeNameBeginsATextWithAVolumeBook) {
    struct Case {
        const char* text;
        bool matches;
    };
    // clang-format off
    const Case cases[] = {
        {"Samuel 3", true},          {"Book 2", true},         {"Juan 3:16", true},    {"テサロニケ人", true},
        {"Samuels are here", false}, {"Pedros", false},        {"The Book 2", false},  {"Bookish", false},
        {"Crônicas 3", true},        {"João disse", true},     {"Kings 2", true},      {"Genesis 1", false},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(volumeName().search(c.text), c.matches) << c.text;
}

// The result holds volume numbers without their books: 열왕기하 gives 2 and 요한일서 gives 1, which
// together make {1, 2}. A stem with no volume suffix adds nothing.
TEST(BibleBooks, VolumesNamedIgnoresWhiteSpace) {
    EXPECT_EQ(volumesNamed("오늘은 사무엘 상 3장"), (std::set<int>{1}));
    EXPECT_EQ(volumesNamed("요한 삼서 1장"), (std::set<int>{3}));
    EXPECT_EQ(volumesNamed("열왕기하 그리고 요한일서"), (std::set<int>{1, 2}));
    EXPECT_TRUE(volumesNamed("사무엘").empty());
}

// Counts are keyed by Korean name, so a number is first turned into its name: 9 becomes 사무엘상 and
// gives 31. A book absent from the counts and a number outside 1 to 66 both give nullopt.
TEST(BibleBooks, ChapterCountComesFromThePacksCounts) {
    const ChapterCounts counts{{"창세기", 50}, {"사무엘상", 31}, {"시편", 150}};
    EXPECT_EQ(chapterCount(1, counts), 50);
    EXPECT_EQ(chapterCount(9, counts), 31);
    EXPECT_EQ(chapterCount(19, counts), 150);
    EXPECT_EQ(chapterCount(22, counts), std::nullopt);  // the pack has no count for 아가서
    EXPECT_EQ(chapterCount(0, counts), std::nullopt);
    EXPECT_EQ(chapterCount(67, counts), std::nullopt);
}

TEST(KoreanAbbreviations, OneShortFormPerBook) {
    const auto& table = Scripture::koreanAbbreviations();
    EXPECT_EQ(table.size(), 66u);
    std::set<std::string> full;
    for (const auto& [shortForm, name] : table) full.insert(name);
    // As many distinct full names as short forms means that no two short forms share a book.
    EXPECT_EQ(full.size(), 66u);
    EXPECT_EQ(table.at("요"), "요한복음");
    EXPECT_EQ(table.at("요일"), "요한일서");
    EXPECT_EQ(table.at("삼상"), "사무엘상");
    EXPECT_EQ(table.count("요한복음"), 0u);
    // Every full name is the name of its book in the book table, so a short form names a book.
    EXPECT_EQ(table.at("아"), "아가서");
    for (const auto& [shortForm, name] : table) {
        const auto& books = numbered();
        EXPECT_TRUE(std::any_of(books.begin(), books.end(), [&](const Numbered& b) { return b.korean == name; }))
            << shortForm << " -> " << name;
    }
}

}  // namespace
}  // namespace cantavo
