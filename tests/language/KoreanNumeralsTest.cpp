#include "language/KoreanNumerals.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace cantavo {
namespace {

TEST(KoreanNumerals, ValueOfOneWord) {
    // clang-format off
    const std::vector<std::pair<std::string, std::optional<int>>> rows = {
        {"일", 1},
        {"구", 9},
        {"십", 10},
        {"십육", 16},
        {"이십", 20},
        {"이십삼", 23},
        {"백", 100},
        {"일백", 100},
        {"백오십", 150},
        {"백십구", 119},
        {"천", 1000},
        {"천이백삼십사", 1234},
        {"구백구십구", 999},
        // not numerals
        {"", std::nullopt},
        {"이이", std::nullopt},      // two digits in a row
        {"삼일", std::nullopt},
        {"십십", std::nullopt},      // a unit not smaller than the one before
        {"십백", std::nullopt},
        {"백천", std::nullopt},
        {"십이십", std::nullopt},
        {"영", std::nullopt},        // another character
        {"십장", std::nullopt},
        {"3", std::nullopt},
        {"십 육", std::nullopt},
    };
    // clang-format on
    for (const auto& [word, expected] : rows) EXPECT_EQ(KoreanNumerals::value(word), expected) << word;
}

TEST(KoreanNumerals, NormalizeWritesReferenceNumbersInDigits) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"삼장 십육절", "3장 16절"},
        {"요한복음 삼장 십육절 말씀입니다", "요한복음 3장 16절 말씀입니다"},
        {"시편 이십삼편", "시편 23편"},
        {"시편 일편", "시편 1편"},
        {"창세기 일장", "창세기 1장"},
        {"로마서 팔장", "로마서 8장"},
        {"이십일장", "21장"},
        {"백오십편", "150편"},
        {"십육 절", "16 절"},
        {"제이십삼장", "제23장"},
        {"삼장 일절", "3장 1절"},
        {"시편 이십삼편 일절", "시편 23편 1절"},
        {"시편 백십구편 구절", "시편 119편 9절"},
        {"23편 육절", "23편 6절"},
        {"3장 구절", "3장 9절"},
        {"십육절에서 십팔절까지", "16절에서 18절까지"},
        {"일절부터 오절까지", "1절부터 5절까지"},
        {"1절부터 오절까지", "1절부터 5절까지"},
        // words that only look like numbers stay as spoken
        {"이 구절은 참 귀합니다", "이 구절은 참 귀합니다"},
        {"천사장 미가엘", "천사장 미가엘"},
        {"사장님이 오셨습니다", "사장님이 오셨습니다"},
        {"천장이 높습니다", "천장이 높습니다"},
        {"삼일절 기념 예배", "삼일절 기념 예배"},
        {"오순절 성령 강림", "오순절 성령 강림"},
        {"백부장의 믿음", "백부장의 믿음"},
        {"제사장이 들어갔습니다", "제사장이 들어갔습니다"},     // a priest, not chapter 4
        {"이편과 저편", "이편과 저편"},
        {"삼장", "삼장"},
        {"사이장", "사이장"},
        {"No numbers here", "No numbers here"},
        {"", ""},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(KoreanNumerals::normalize(text), expected) << text;
}

// Caption lines may hold bytes that are not UTF-8 (the engines' raw output): the numbers after them
// are found at their true places, and the bytes stay as they were.
TEST(KoreanNumerals, NormalizeIsExactAfterBytesThatAreNotUtf8) {
    const std::string cut = testing::readFixture("hostile/text/min-normalize-throws-out_of_range");
    const std::string garbled = testing::readFixture("hostile/text/min-normalize-garbles");
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {cut, "\xff\xff\xff\xff" "3장 16절"},
        {garbled, "\xff" "3장 16절"},
        {"\xc3\x28 시편 이십삼편 일절 \xe2\x82", "\xc3\x28 시편 23편 1절 \xe2\x82"},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(KoreanNumerals::normalize(text), expected);
}

}  // namespace
}  // namespace cantavo
