#include "language/FromLanguageCheck.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using S = SourceLanguage;

TEST(FromLanguageCheck, ActsOnlyForKoreanAndEnglishAndSpeech) {
    for (S from : {S::autoDetect, S::koreanInterpreted, S::englishInterpreted}) {
        FromLanguageCheck check(from);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(check.add("en", 10, 10.0 * (i + 1)), std::nullopt);
    }
    FromLanguageCheck check(S::korean);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(check.add("en", 0, 10.0 * (i + 1)), std::nullopt);
}

TEST(FromLanguageCheck, ReportsAnotherLanguageOnceAtThirtySecondsAndSeventyPercent) {
    FromLanguageCheck check(S::korean);
    EXPECT_EQ(check.add("en", 10, 12), std::nullopt);
    EXPECT_EQ(check.add("en", 10, 24), std::nullopt);
    EXPECT_EQ(check.add("en", 9.9, 36), std::nullopt);  // 29.9 s of speech
    auto finding = check.add("en", 5, 48);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->heard, S::english);
    EXPECT_EQ(finding->from, S::korean);
    EXPECT_DOUBLE_EQ(finding->share, 1.0);
    EXPECT_DOUBLE_EQ(finding->speech, 34.9);
    EXPECT_DOUBLE_EQ(finding->span, 48 - (12 - 10));
    // Reported once per run.
    EXPECT_EQ(check.add("en", 10, 60), std::nullopt);
}

TEST(FromLanguageCheck, ShareBelowSeventyPercentAndUnknownSpeechGiveNothing) {
    FromLanguageCheck check(S::english);
    check.add("ko", 20, 20);
    EXPECT_EQ(check.add("en", 9, 30), std::nullopt);   // 20 of 29
    EXPECT_EQ(check.add("ja", 10, 40), std::nullopt);  // unknown counts as speech: 20 of 39
    auto finding = check.add("ko", 30, 70);            // 50 of 69 = 0.72
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->heard, S::korean);
    EXPECT_NEAR(finding->share, 50.0 / 69.0, 1e-9);
}

TEST(FromLanguageCheck, KeepsOnlyTheLastTwoMinutes) {
    FromLanguageCheck check(S::korean);
    check.add("ko", 30, 10);
    // 130 s later the Korean span is gone: 35 s of English alone is reported.
    EXPECT_EQ(check.add("en", 20, 100), std::nullopt);  // 20 of 50 while the Korean span counts
    auto finding = check.add("en", 15, 140);
    ASSERT_TRUE(finding.has_value());
    EXPECT_DOUBLE_EQ(finding->speech, 35);
    EXPECT_DOUBLE_EQ(finding->share, 1.0);
}

TEST(FromLanguageCheck, FindingTexts) {
    FromLanguageCheck::Finding finding{S::english, S::korean, 0.85, 40, 90};
    EXPECT_EQ(finding.logLine("changed"),
              "From mismatch: heard English 85% of 1.5 min (40 s speech), From Korean: changed");
    finding.span = 130;
    EXPECT_EQ(finding.logLine("dismissed"),
              "From mismatch: heard English 85% of 2 min (40 s speech), From Korean: dismissed");
    EXPECT_EQ(finding.message(), "This sounds like English. From is Korean.");
    EXPECT_EQ(finding.buttonTitle(), "Change From to English");
    FromLanguageCheck::Finding other{S::korean, S::english, 0.7, 31, 45};
    EXPECT_EQ(other.logLine("x"), "From mismatch: heard Korean 70% of 0.8 min (31 s speech), From English: x");
}

}  // namespace
}  // namespace cantavo
