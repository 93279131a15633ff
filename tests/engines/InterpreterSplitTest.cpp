#include "engines/InterpreterSplit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cantavo::InterpreterSplit {

// How a piece reads in a failure message.
void PrintTo(const Piece& piece, std::ostream* out) {
    *out << (piece.language == Piece::Language::korean ? "korean" : "english") << ": " << piece.text;
}

}  // namespace cantavo::InterpreterSplit

namespace cantavo {
namespace {

using InterpreterSplit::Piece;
using Pieces = std::vector<Piece>;

Piece korean(std::string text) { return {Piece::Language::korean, std::move(text)}; }
Piece english(std::string text) { return {Piece::Language::english, std::move(text)}; }

TEST(InterpreterSplitTest, Split) {
    struct Case {
        std::string line;
        Pieces pieces;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\u3000 ", {}},
        {"Amen", {english("Amen")}},
        {"3:16", {english("3:16")}},
        {"하나님은 선하십니다", {korean("하나님은 선하십니다")}},
        {"God is good 하나님은 선하십니다", {english("God is good"), korean("하나님은 선하십니다")}},
        {"Praise God 할렐루야", {english("Praise God"), korean("할렐루야")}},
        {"Amen 할렐루야", {korean("Amen 할렐루야")}},
        {"하나님 Praise God 아멘", {korean("하나님 Praise God 아멘")}},
        {"하나님 praise the Lord 아멘", {korean("하나님"), english("praise the Lord"), korean("아멘")}},
        {"3:16 말씀 John three sixteen", {korean("3:16 말씀"), english("John three sixteen")}},
        {"오늘은   Jesus님이", {korean("오늘은 Jesus님이")}},
        // Beyond the table: leading neutral words of an English line, a name glued to a particle
        // inside English, jamo and punctuation.
        {"1. Let us pray 기도합시다", {english("1. Let us pray"), korean("기도합시다")}},
        {"Praise the Lord님 amen", {english("Praise the Lord"), korean("님 amen")}},
        {"ㅋㅋ good good", {korean("ㅋㅋ good good")}},
        {"  God  is   good  ", {english("God is good")}},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(InterpreterSplit::split(c.line), c.pieces) << c.line;
}

TEST(InterpreterSplitTest, TooShortToTranslate) {
    struct Case {
        std::string line;
        bool tooShort;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"아멘.", false},     {"네", true},           {"하세요", false},     {"세요", true},
        {"여러분 네", false}, {"네 여러분", true},     {"감사합니다 여러분", false},
        {"", true},           {"...", true},           {"할렐루야!", false},   {"주님 오십시오", false},
        {"저는 네", false},   {"좋습니다", false},     {"축복 합니다", false},  // the words joined form a stock sentence
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(InterpreterSplit::isTooShortToTranslate(c.line), c.tooShort) << c.line;
}

}  // namespace
}  // namespace cantavo
