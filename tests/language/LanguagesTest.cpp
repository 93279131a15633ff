/*
 * Pins the language tables and the text measures built on them: raw values and names, the guess
 * between Korean and English, the targets open to each source, and the count of characters that
 * carry content. Each test stands alone, with no fixture or shared state, and most walk a table of
 * inputs and expected results. The direction tests depend on one another in meaning: the allowed,
 * replay-only, fallback and support answers have to agree for the same source.
 */
#include "language/Languages.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using S = SourceLanguage;
using T = TargetLanguage;

// Rows are matched to allSourceLanguages() by index, so their order is part of what is tested. The
// size check is an ASSERT because a shorter list would otherwise be read past its end in the loop.
TEST(SourceLanguage, RawValuesAndNamesInCaseOrder) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"auto", "Auto-detect"},
        {"en-US", "English"},
        {"ko", "Korean"},
        {"ko+en-interpreter", "Korean + English interpreter"},
        {"en+ko-interpreter", "English + Korean interpreter"},
    };
    // clang-format on
    ASSERT_EQ(allSourceLanguages().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        S language = allSourceLanguages()[i];
        EXPECT_EQ(rawValue(language), expected[i].first);
        EXPECT_EQ(displayName(language), expected[i].second);
        EXPECT_EQ(fromRaw<S>(expected[i].first), language);
    }
    // Lookup takes the exact raw value: "en" belongs to the target languages only, and letter case
    // counts. An unknown or empty string gives no value, not autoDetect.
    EXPECT_EQ(fromRaw<S>("en"), std::nullopt);
    EXPECT_EQ(fromRaw<S>("Auto"), std::nullopt);
    EXPECT_EQ(fromRaw<S>(""), std::nullopt);
}

// The name shown to users and the name used in prompts are separate values; Chinese is the one row
// where they differ.
TEST(TargetLanguage, RawValuesNamesAndPromptNames) {
    struct Row {
        std::string raw, display, prompt;
    };
    // clang-format off
    const std::vector<Row> expected = {
        {"ko", "Korean", "Korean"},
        {"en", "English", "English"},
        {"ja", "Japanese", "Japanese"},
        {"zh", "Chinese (Simplified)", "Simplified Chinese"},
        {"es", "Spanish", "Spanish"},
        {"pt", "Portuguese", "Portuguese"},
    };
    // clang-format on
    ASSERT_EQ(allTargetLanguages().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        T language = allTargetLanguages()[i];
        EXPECT_EQ(rawValue(language), expected[i].raw);
        EXPECT_EQ(displayName(language), expected[i].display);
        EXPECT_EQ(promptName(language), expected[i].prompt);
        EXPECT_EQ(fromRaw<T>(expected[i].raw), language);
    }
    EXPECT_EQ(fromRaw<T>("EN"), std::nullopt);
    EXPECT_EQ(fromRaw<T>("en-US"), std::nullopt);
}

// The text is Korean when it has at least one Hangul character and three times the Hangul count
// reaches the count of ASCII letters. The first condition matters for "" and "1234 !?", where 3 x
// 0 >= 0 would otherwise hold. Digits, spaces and accented letters count on neither side.
TEST(SourceLanguage, DetectCountsHangulAgainstAsciiLetters) {
    // clang-format off
    const std::vector<std::pair<std::string, S>> rows = {
        {"", S::english},
        {"1234 !?", S::english},
        {"Hello there", S::english},
        {"안녕하세요", S::korean},
        {"ㅋㅋㅋ", S::korean},                 // compatibility jamo count
        {"\u1100\u1161", S::korean},           // conjoining jamo count
        {"가 abc", S::korean},                  // 3 x 1 >= 3
        {"가 abcd", S::english},                // 3 x 1 < 4
        {"예수님 said Amen to them", S::english},  // 3 x 3 < 14
        {"요한복음 3장 John", S::korean},        // 3 x 5 >= 4
        {"Ça va très bien", S::english},        // no Hangul
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(detectSourceLanguage(text), expected) << text;
}

// Exactly half is enough. Text without letters passes too, so numbers and punctuation alone are
// not turned down.
TEST(SourceLanguage, SupportedScriptNeedsHalfTheLettersAsciiOrHangul) {
    // clang-format off
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", true},
        {"123 ... !", true},
        {"Hello", true},
        {"안녕하세요", true},
        {"こんにちは", false},
        {"Привет мир", false},
        {"ab こん", true},       // 2 of 4
        {"a こんに", false},     // 1 of 4
        {"Café", true},          // é is a letter but not ASCII: 3 of 4
        {"你好 ok", true},       // 2 of 4
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(isSupportedScript(text), expected) << text;
}

// Vectors compare in order, so the order of the targets is fixed as well. Auto-detect and the
// Korean interpreter source share the Korean list.
TEST(TranslationDirection, AllowedTargetsLeaveTheHiddenOnesOut) {
    const std::vector<T> fromKorean = {T::english, T::portuguese};
    const std::vector<T> fromEnglish = {T::korean, T::spanish, T::portuguese};
    EXPECT_EQ(TranslationDirection::allowedTargets(S::autoDetect), fromKorean);
    EXPECT_EQ(TranslationDirection::allowedTargets(S::korean), fromKorean);
    EXPECT_EQ(TranslationDirection::allowedTargets(S::koreanInterpreted), fromKorean);
    EXPECT_EQ(TranslationDirection::allowedTargets(S::english), fromEnglish);
    EXPECT_EQ(TranslationDirection::allowedTargets(S::englishInterpreted), fromEnglish);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(TranslationDirection::temporarilyHidden(), (std::vector<T>{T::japanese, T::chinese}));
}

// These lists never overlap the allowed ones. Together they cover the six targets except the
// source's own language: 2 + 3 for Korean, 3 + 2 for English.
TEST(TranslationDirection, ReplayOnlyTargetsAreTheHiddenOnesAndSpanish) {
    for (S source : {S::autoDetect, S::korean, S::koreanInterpreted}) {
        EXPECT_EQ(TranslationDirection::replayOnlyTargets(source),
                  (std::vector<T>{T::japanese, T::chinese, T::spanish}));
    }
    for (S source : {S::english, S::englishInterpreted}) {
        EXPECT_EQ(TranslationDirection::replayOnlyTargets(source), (std::vector<T>{T::japanese, T::chinese}));
    }
}

// The fallback is the first entry of the source's allowed list, so it is itself a supported
// target.
TEST(TranslationDirection, FallbackAndSupport) {
    EXPECT_EQ(TranslationDirection::fallbackTarget(S::korean), T::english);
    EXPECT_EQ(TranslationDirection::fallbackTarget(S::autoDetect), T::english);
    EXPECT_EQ(TranslationDirection::fallbackTarget(S::english), T::korean);
    EXPECT_EQ(TranslationDirection::fallbackTarget(S::englishInterpreted), T::korean);

    EXPECT_TRUE(TranslationDirection::isSupported(S::korean, T::english));
    EXPECT_TRUE(TranslationDirection::isSupported(S::english, T::spanish));
    EXPECT_FALSE(TranslationDirection::isSupported(S::korean, T::spanish));  // replay only
    EXPECT_FALSE(TranslationDirection::isSupported(S::english, T::japanese));
    EXPECT_FALSE(TranslationDirection::isSupported(S::english, T::english));
}

// Codes are compared whole, so "en-US" is not taken for "en" and comes back unchanged. An absent
// code and an empty one both give no value.
TEST(TranslationDirection, OtherLanguageIsNeitherKoreanNorEnglish) {
    using TranslationDirection::otherLanguage;
    EXPECT_EQ(otherLanguage(std::nullopt), std::nullopt);
    EXPECT_EQ(otherLanguage(std::string()), std::nullopt);
    EXPECT_EQ(otherLanguage("ko"), std::nullopt);
    EXPECT_EQ(otherLanguage("en"), std::nullopt);
    EXPECT_EQ(otherLanguage("ja"), "ja");
    EXPECT_EQ(otherLanguage("en-US"), "en-US");
}

// Counting goes by Unicode scalar, not by byte: each Hangul syllable takes three bytes in UTF-8
// but adds one. "Hello, world!" has 13 scalars, less the comma, the space and the exclamation
// mark, which leaves 10.
TEST(ContentLength, CountsScalarsThatAreNeitherSpaceNorPunctuation) {
    // clang-format off
    const std::vector<std::pair<std::string, std::size_t>> rows = {
        {"", 0},
        {" \t\n", 0},
        {"...!?", 0},
        {"Hello, world!", 10},
        {"안녕 하세요.", 5},
        {"3:16", 3},           // ":" is punctuation
        {"$5 + 3", 4},         // "$" and "+" are symbols, not punctuation
        {"\u00A0a\u3000b", 2}, // no-break and ideographic spaces
        {"e\u0301", 2},        // two scalars, one character
        {"「말씀」", 2},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(contentLength(text), expected) << text;
}

// The float is compared exactly, with no tolerance; equal literals give equal values here.
TEST(HeardLanguage, ComparesBothFields) {
    EXPECT_EQ((HeardLanguage{"ko", 0.9f}), (HeardLanguage{"ko", 0.9f}));
    EXPECT_NE((HeardLanguage{"ko", 0.9f}), (HeardLanguage{"en", 0.9f}));
    EXPECT_NE((HeardLanguage{"ko", 0.9f}), (HeardLanguage{"ko", 0.8f}));
}

}  // namespace
}  // namespace cantavo
