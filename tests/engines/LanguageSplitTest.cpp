// The language split's text form and pure steps, and Korean recovery.
#include <cmath>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "engines/KoreanRecovery.h"
#include "support/CommaDecimalLocale.h"

namespace cantavo {
namespace {

using Piece = LanguageSplit::Piece;
// What a split holds as bar's second number when its text names no bar; every finite number lies
// above it.
const float kMinusInfinity = -INFINITY;

// Text that cannot be read gives no split at all instead of a partly filled one: an unknown mode,
// a min without its number, a bar with only one of its two numbers. A bare bar means 0.9/-0.6,
// nothing between two commas is skipped, and of three parts between slashes the first and last
// count.
TEST(LanguageSplit, ReadsItsTextForm) {
    struct Case {
        const char* text;
        std::optional<LanguageSplit> split;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"full", LanguageSplit{true, 0, 0, kMinusInfinity, std::nullopt}},
        {"lost,bar,win3", LanguageSplit{false, 0, 0.9f, -0.6f, 3.0f}},
        {"lost,bar0.8/-1", LanguageSplit{false, 0, 0.8f, -1.0f, std::nullopt}},
        {"lost,bar0.8", std::nullopt},
        {"lost,min2.5,win0", std::nullopt},
        {"lost,win2,min1", LanguageSplit{false, 1, 0, kMinusInfinity, 2.0f}},
        {"lost,,bar", LanguageSplit{false, 0, 0.9f, -0.6f, std::nullopt}},
        {"half", std::nullopt},
        {"", std::nullopt},
        {"lost,min", std::nullopt},
        {"lost,bar0.8/x/-1", LanguageSplit{false, 0, 0.8f, -1.0f, std::nullopt}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(LanguageSplit::parse(c.text), c.split) << c.text;
    // The text form's numbers are read the same where the desktop's locale writes "0,8".
    testing::CommaDecimalLocale comma;
    // If the locale did not take effect, the second pass would only repeat the first and prove
    // nothing, so the test stops here.
    ASSERT_TRUE(comma.active());
    for (const auto& c : cases) EXPECT_EQ(LanguageSplit::parse(c.text), c.split) << c.text << " (comma locale)";
}

// The mode picks by script: "lost" wants lines in English alone, "full" also wants Korean lines
// with English in them.
TEST(LanguageSplit, WantsAllEnglishLinesOrEveryMixedLine) {
    const auto lost = *LanguageSplit::parse("lost,min2");
    EXPECT_TRUE(lost.wants("Let us pray together", 3));
    EXPECT_FALSE(lost.wants("Let us pray 기도합시다", 3));
    // Digits are not English words, so a line of numbers is not wanted.
    EXPECT_FALSE(lost.wants("2 3 16", 3));
    // The line wanted above is refused here only because 1.5 is below the split's min of 2.
    EXPECT_FALSE(lost.wants("Let us pray together", 1.5f));
    const auto full = *LanguageSplit::parse("full");
    EXPECT_TRUE(full.wants("기도합시다 let us pray together", 3));
    EXPECT_FALSE(full.wants("기도합시다 아멘", 3));
}

TEST(LanguageSplit, CutsPiecesAlongTheSegments) {
    // A stretch that no segment covers becomes a piece without text or segment index, but only if
    // it is long enough: the 3.0 after this segment does, the 0.4 before it does not, nor does the
    // lone 0.9 at the end of the test.
    const auto plain = *LanguageSplit::parse("lost");
    EXPECT_EQ(plain.pieces({{0.4f, 2.0f, "amen"}}, 5.0f),
              (std::vector<Piece>{{0.4f, 2.0f, "amen", 0, "", 0}, {2.0f, 5.0f, "", std::nullopt, "", 0}}));
    // A segment is cut into as many equal windows as fit whole: 7.5 / 3 = 2.5 gives two of 3.75,
    // and 5.9 / 3 = 1.97 below gives one. Both windows keep the segment's index and its whole
    // text.
    const auto windows = *LanguageSplit::parse("lost,win3");
    EXPECT_EQ(windows.pieces({{0, 7.5f, "long"}}, 7.5f),
              (std::vector<Piece>{{0, 3.75f, "long", 0, "", 0}, {3.75f, 7.5f, "long", 0, "", 0}}));
    EXPECT_EQ(windows.pieces({{0, 5.9f, "short"}}, 5.9f).size(), 1u);
    // Overlapping segments: the second begins where the first ended; one that ends before the cursor gives nothing.
    EXPECT_EQ(plain.pieces({{0, 2, "a"}, {1.5f, 3, "b"}, {1, 1.8f, "c"}}, 3),
              (std::vector<Piece>{{0, 2, "a", 0, "", 0}, {2, 3, "b", 1, "", 0}}));
    EXPECT_TRUE(plain.pieces({}, 0.9f).empty());
}

TEST(LanguageSplit, JoinsPiecesIntoRuns) {
    std::vector<Piece> pieces{{0, 1, "one", 0, "", 0},
                              {1, 2, "two", 1, "en", 0.1f},
                              {2, 3, "  three ", 2, "", 0},
                              {3, 4, "넷", 3, "ko", 0.9f},
                              {4, 5, "", std::nullopt, "", 0}};
    // A piece without a language joins a neighbour: the first takes "en" from the piece after it,
    // not the "ko" passed in, and the third and fifth continue the run before them. Texts are
    // trimmed and joined with one space, and the piece without text adds none.
    EXPECT_EQ(LanguageSplit::runs(pieces, "ko"),
              (std::vector<LanguageSplit::Run>{{0, 3, "one two three", "en", 0.1f}, {3, 5, "넷", "ko", 0.9f}}));
    // With no language on any piece there is no change to cut at, so all five make one run.
    for (auto& p : pieces) p.language.clear();
    EXPECT_EQ(LanguageSplit::runs(pieces, "en").size(), 1u);
    // One segment cut by a change of language: neither run has text.
    auto cut = LanguageSplit::runs({{0, 3, "mixed", 0, "en", 0.1f}, {3, 6, "mixed", 0, "ko", 0.97f}}, "en");
    ASSERT_EQ(cut.size(), 2u);
    // The text belongs to segment 0 as a whole, and nothing tells which of its words fall before
    // 3, so neither side may claim it.
    EXPECT_EQ(cut[0].text, std::nullopt);
    EXPECT_EQ(cut[1].text, std::nullopt);
    EXPECT_TRUE(LanguageSplit::runs({}, "en").empty());
}

// A run's text counts as its own only when all of it is in the run's language; a mix in either
// direction gives nothing.
TEST(LanguageSplit, OwnTextsAndKoreanLoops) {
    EXPECT_EQ(LanguageSplit::ownText({0, 1, "하나님 감사합니다", "ko", 1}), "하나님 감사합니다");
    EXPECT_EQ(LanguageSplit::ownText({0, 1, "하나님 let us pray together", "ko", 1}), std::nullopt);
    EXPECT_EQ(LanguageSplit::ownText({0, 1, "Amen", "en", 0}), "Amen");
    EXPECT_EQ(LanguageSplit::ownText({0, 1, "Amen 아멘", "en", 0}), std::nullopt);
    EXPECT_EQ(LanguageSplit::ownText({0, 1, std::nullopt, "en", 0}), std::nullopt);
    // Spaces do not count towards the length: four groups of three make the 12 below, while three
    // groups and two syllables stay one short here.
    EXPECT_FALSE(LanguageSplit::repeats("가나다가나다가나다가나"));      // 11 syllables
    EXPECT_TRUE(LanguageSplit::repeats("가나다 가나다 가나다 가나다"));  // 12, one sequence 4 times
    // Long enough at 17 syllables, but no sequence recurs, so length alone does not make a loop.
    EXPECT_FALSE(LanguageSplit::repeats("오늘 우리가 함께 드리는 예배를 받으소서"));
}

TEST(KoreanRecovery, GivesItsSplitOnlyToKoreanSermonsWithAnInterpreterWhileOn) {
    auto store = Settings::inMemory();
    // The setting is read through this function and not fixed at construction: switching the store
    // on below changes what the same object gives for a run begun later.
    KoreanRecovery recovery(KoreanRecovery::readingSetting(*store));
    recovery.beginRun(SourceLanguage::koreanInterpreted);
    EXPECT_EQ(recovery.split(), std::nullopt);  // the setting is off by default
    store->setBool(std::string(KoreanRecovery::kSettingKey), true);
    EXPECT_TRUE(KoreanRecovery::isEnabled(*store));
    recovery.beginRun(SourceLanguage::korean);
    EXPECT_EQ(recovery.split(), std::nullopt);
    recovery.beginRun(SourceLanguage::koreanInterpreted);
    // The same values that "lost,bar,win3" parses to, which is the text the header line shows.
    EXPECT_EQ(recovery.split(), (LanguageSplit{false, 0, 0.9f, -0.6f, 3.0f}));

    struct Case {
        bool on;
        SourceLanguage source;
        SpeechEngine speech;
        std::optional<std::string> line;
    };
    // Switched off, there is no line. Switched on but unusable, the line still appears and gives
    // the reason, either the source or the speech engine.
    for (const auto& c :
         std::vector<Case>{{false, SourceLanguage::koreanInterpreted, SpeechEngine::whisper, std::nullopt},
                           {true, SourceLanguage::korean, SpeechEngine::whisper,
                            "Recover Korean over the interpreter: on, not used: Korean + English interpreter only"},
                           {true, SourceLanguage::koreanInterpreted, SpeechEngine::whisper,
                            "Recover Korean over the interpreter: on (split lost,bar,win3)"},
                           {true, SourceLanguage::koreanInterpreted, SpeechEngine::standard,
                            "Recover Korean over the interpreter: on, not used: Enhanced speech only"}}) {
        EXPECT_EQ(KoreanRecovery::headerLine(c.on, c.source, c.speech), c.line);
    }
}

}  // namespace
}  // namespace cantavo
