// The letters and grams by which the follower compares heard text with lyrics: which scalars are
// letters, the grams of a letter list, how much of one set of grams another covers, repetition
// loops, and a line's opening, what follows it and its ending.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include "FollowerRig.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

TEST(LetterGrams, HangulLettersAreTheSyllablesOnly) {
    // clang-format off
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"주님 사랑", U"주님사랑"},
        {"주님, love 123 사랑!", U"주님사랑"},
        {"ㄱㄴㄷ 주", U"주"},                       // compatibility jamo are no letters
        {"\u1100\u1161 가", U"가"},                 // nor are conjoining jamo
        {"\xEA\xB0 가\xFF나", U"가나"},              // ill-formed bytes drop out
        {"", U""},
    };
    // clang-format on
    for (const auto& [text, letters] : cases) EXPECT_EQ(F::hangul(text), letters) << text;
}

TEST(LetterGrams, EnglishLettersAreTheLowerCasedLettersAToZ) {
    // clang-format off
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"Holy, HOLY!", U"holyholy"},
        {"\u212Aing", U"king"},                // KELVIN SIGN lower-cases to k
        {"\u0130srael", U"israel"},            // dotted capital I gives i and a dot that drops out
        {"caf\u00E9 na\u00EFve", U"cafnave"},  // accented letters drop out
        {"24/7 grace", U"grace"},
        {"주님 Lord", U"lord"},
    };
    // clang-format on
    for (const auto& [text, letters] : cases) EXPECT_EQ(F::englishLetters(text), letters) << text;
}

TEST(LetterGrams, GramsAreTheRunsOfConsecutiveLetters) {
    EXPECT_TRUE(F::grams(F::hangul("주"), 2).empty());
    EXPECT_EQ(F::grams(F::hangul("주님"), 2).size(), 1u);
    EXPECT_EQ(F::grams(F::hangul("주님의 주님"), 2).size(), 3u);  // 주님 twice counts once
    EXPECT_TRUE(F::triples("Lo").empty());
    EXPECT_EQ(F::triples("Lord").size(), 2u);
    // Letters of neighbouring words run together.
    EXPECT_EQ(F::triples("in Him"), F::triples("inhim"));
    EXPECT_TRUE(F::triples("in Him").contains(*F::triples("nhi").begin()));
    // Korean and English grams of one text are kept apart.
    EXPECT_TRUE(F::grams(F::hangul("Holy"), 2).empty());
    EXPECT_TRUE(F::triples("주님의 은혜").empty());
}

TEST(LetterGrams, CoverTakesTheLargerLanguageShare) {
    const Head line(F::grams(F::hangul("주님의사랑"), 2), F::triples("holylord"));  // 4 pairs, 6 triples
    struct Case {
        const char* name;
        Head heard;
        double cover;
    };
    const std::vector<Case> cases = {
        {"nothing heard", {}, 0.0},
        {"half the pairs", {F::grams(F::hangul("주님의"), 2), {}}, 0.5},
        {"half the triples", {{}, F::triples("holyl")}, 0.5},
        {"the larger share wins", {F::grams(F::hangul("주님"), 2), F::triples("holylord")}, 1.0},
        {"other words", {F::grams(F::hangul("은혜가"), 2), F::triples("grace")}, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(F::cover(line, c.heard), c.cover) << c.name;
    // A line with no grams in a language gets nothing from that language, and a head with no grams
    // at all is found nowhere.
    const Head koreanOnly(F::grams(F::hangul("주님의사랑"), 2), {});
    EXPECT_DOUBLE_EQ(F::cover(koreanOnly, {{}, F::triples("holylord")}), 0.0);
    EXPECT_DOUBLE_EQ(F::cover({}, line), 0.0);
}

TEST(LetterGrams, LoopsAreLongRepetitiveDecodes) {
    // clang-format off
    const std::vector<std::pair<std::string, bool>> cases = {
        {"alleluia alleluia alleluia alleluia alleluia alleluia alleluia alleluia alleluia alleluia", true},
        {"Amen amen AMEN amen Amen amen amen amen", true},                 // letter case does not count
        {"amen\namen\tamen amen amen amen\u3000amen amen", true},          // any white space parts words
        {"sing sing praise praise glory glory sing praise", true},       // 3 of 8 distinct
        {"sing sing praise praise glory glory holy holy", false},        // 4 of 8
        {"alleluia alleluia alleluia alleluia alleluia alleluia alleluia", false},  // only 7 words
        {"", false},
    };
    // clang-format on
    for (const auto& [text, loop] : cases) EXPECT_EQ(F::looped(text), loop) << text;
}

TEST(LetterGrams, AnEnglishHeadTakesItsFirstWordsLettersRunTogether) {
    // With the default 8 letters a head takes four English words.
    const Head head(en("One two three four five"), 8);
    EXPECT_EQ(head.english, F::triples("onetwothreefour"));
    EXPECT_EQ(head.english.size(), 13u);  // one, net, etw, two, ..., our
    EXPECT_TRUE(head.korean.empty());
    EXPECT_EQ(F::cover({{}, F::triples("one")}, head), 1.0);
    EXPECT_EQ(F::cover({{}, F::triples("our")}, head), 1.0);
    EXPECT_EQ(F::cover({{}, F::triples("fiv")}, head), 0.0);
    // Words are cut at spaces only; a head of few letters still takes two words.
    EXPECT_EQ(Head(en("One\ttwo three"), 8).english, F::triples("onetwothree"));
    EXPECT_EQ(Head(en("One two three"), 2).english, F::triples("onetwo"));
}

TEST(LetterGrams, AKoreanHeadTakesItsFirstSyllables) {
    const Head head(ko("주님의 사랑 안에서 우리 함께"), 8);
    EXPECT_EQ(head.korean, F::grams(U"주님의사랑안에서", 2));
    EXPECT_EQ(head.korean.size(), 7u);
    EXPECT_EQ(Head(ko("주님"), 8).korean.size(), 1u);
    EXPECT_TRUE(Head(ko("주"), 8).korean.empty());
    EXPECT_TRUE(Head(LyricPair{}, 8).korean.empty());
}

TEST(LetterGrams, WhatFollowsTheOpening) {
    const LyricPair pair = both("주님의 사랑 안에서 우리 함께 노래해 영원히", "We lift our hands and sing to You all day");
    const Head after = Head::after(pair, 8);
    EXPECT_EQ(after.korean, F::grams(U"우리함께노래해영", 2));
    EXPECT_EQ(after.english, F::triples("andsingtoyou"));
    // Fewer letters when the text is shorter; none when it ends with the opening.
    EXPECT_EQ(Head::after(ko("주님의 사랑 안에서 우리"), 8).korean, F::grams(U"우리", 2));
    EXPECT_EQ(Head::after(both("주님의 사랑", "Holy holy"), 8), Head());
}

TEST(LetterGrams, ALineIsLongPastFourteenSyllablesOrTenWords) {
    const F::Settings settings;
    // clang-format off
    const std::vector<std::pair<LyricPair, bool>> cases = {
        {ko("주님 사랑 안에서 우리 함께 노래해"), false},      // 14 syllables
        {ko("주님의 사랑 안에서 우리 함께 노래해"), true},     // 15
        {en("We lift our hands and sing to You all day"), false},       // 10 words
        {en("We lift our hands and sing to You all day long"), true},   // 11
        {en("We  lift our hands and sing to You all day"), false},      // a double space makes no word
        {both("주님 사랑", "We lift our hands and sing to You all day long"), true},
    };
    // clang-format on
    for (const auto& [pair, isLong] : cases) {
        EXPECT_EQ(F::isLong(pair, settings), isLong) << pair.korean.value_or("") << pair.english.value_or("");
    }
}

TEST(LetterGrams, ALongLinesTailIsItsEndingUnlessItRepeatsTheOpening) {
    const F::Settings settings;
    EXPECT_EQ(F::tail(ko("주님 사랑 안에서 우리 함께 노래해"), settings), std::nullopt);  // not long
    const auto tail = F::tail(ko("주님의 사랑 안에서 우리 함께 노래해"), settings);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->korean, F::grams(U"서우리함께노래해", 2));
    EXPECT_EQ(F::tail(en("We lift our hands and sing to You all day long"), settings)->english,
              F::triples("youalldaylong"));
    // The last eight syllables are the first eight: no tail.
    EXPECT_EQ(F::tail(ko("주님의 사랑 노래해 주님의 사랑 노래해"), settings), std::nullopt);
    EXPECT_EQ(F::tail(en("Holy holy holy Lord we praise You holy holy holy Lord"), settings), std::nullopt);
    // Half of the ending in the opening is enough to drop it.
    EXPECT_EQ(F::tail(ko("주님의 사랑 노래해 늘 그 사랑 노래해"), settings), std::nullopt);
}

}  // namespace
}  // namespace cantavo
