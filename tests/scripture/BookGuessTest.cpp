#include "scripture/BookGuess.h"

#include <gtest/gtest.h>

#include "ScriptureFixtures.h"
#include "scripture/PrayerEnding.h"

namespace cantavo {
namespace {

TEST(BookGuess, BooksNamedByALine) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    EXPECT_EQ(BookGuess::books("사무엘상 3장과 로마서 8장 28절", none), (std::set<int>{9, 45}));
    EXPECT_EQ(BookGuess::books("고린도 13장", none), (std::set<int>{46, 47}));
    EXPECT_TRUE(BookGuess::books("오늘은 좋은 날입니다", none).empty());
}

TEST(BookGuess, DropUnexplained) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    struct Case {
        std::string heard;
        std::set<int> books;
        std::string proposed;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        // Only books the heard line accounts for: the correction stands, other wording too.
        {"요한 복음 3장 16절 말슴", {43}, "요한복음 3장 16절 말씀", "요한복음 3장 16절 말씀"},
        // A correction made a heard word into a book name: the heard word comes back.
        {"사무엘아 5장에서 보듯이", {}, "사무엘하 5장에서 보듯이", "사무엘아 5장에서 보듯이"},
        {"그는 사무 엘하 3장을", {}, "그는 사무엘하 3장을", "그는 사무 엘하 3장을"},
        // The proposed line differs before and after the name: the heard line is returned.
        {"오늘 사무 엘하 3장을 봅시다", {}, "어제 사무엘하 3장을 보자", "오늘 사무 엘하 3장을 봅시다"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(BookGuess::dropUnexplained(c.heard, c.books, c.proposed, none), c.expected) << c.proposed;
}

TEST(PrayerEnding, HangulEnd) {
    struct Case {
        const char* line;
        const char* end;
    };
    // clang-format off
    const Case cases[] = {
        {"주님의 뜻대로 이루어지게 하옵소서.  ", "주님의 뜻대로 이루어지게 하옵소서"},
        {"  아멘! ♥ ", "아멘"},
        {"하옵소서 amen", ""},
        {"하옵소서 3", ""},
        {"Only English here.", ""},
        {"", ""},
        {"기도합니다 (웃음)", "기도합니다 (웃음"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(PrayerEnding::hangulEnd(c.line), c.end) << c.line;
}

TEST(PrayerEnding, EndsAndNamesBookAndVerse) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    EXPECT_TRUE(PrayerEnding::ends("우리를 지켜 주시옵소서!"));
    EXPECT_TRUE(PrayerEnding::ends("예수님의 이름으로 간절히 원하나이다."));
    EXPECT_FALSE(PrayerEnding::ends("우리를 지켜 주시옵소서 Lord"));
    EXPECT_FALSE(PrayerEnding::ends("오늘 말씀을 전합니다"));
    EXPECT_TRUE(PrayerEnding::namesBookAndVerse("요한복음 3장 16절을 봅시다", none));
    EXPECT_FALSE(PrayerEnding::namesBookAndVerse("요한복음 3장을 봅시다", none));
}

}  // namespace
}  // namespace cantavo
