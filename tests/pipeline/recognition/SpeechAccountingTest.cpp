/*
 * Exercises the bookkeeping of how many seconds of speech became the speaker's lines, the
 * interpreter's lines or no line at all. Each add() puts one utterance into both a tally for the
 * current minute and a tally for the whole session. When an utterance arrives with a later minute
 * index, add() returns the finished minute, and finish() hands over the last one together with the
 * session. The tallies are then worded by summary(), which picks its language names from the run's
 * source language.
 */
#include "pipeline/recognition/SpeechAccounting.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using Tally = SpeechAccounting::Tally;
using Minute = SpeechAccounting::Minute;

// The two counts decide who is credited with the 2 s, and the share matters only when both are
// above zero: 2 × 0.75 = 1.5 s for Korean and 0.5 s for the interpreter. With Korean alone the
// same 0.75 is ignored and all 2 s are Korean.
TEST(SpeechAccountingTest, EachUtteranceCountsByWhatItProduced) {
    struct Case {
        const char* name;
        int korean;
        int interpreter;
        double share;
        Tally expected;
    };
    // clang-format off
    const Case cases[] = {
        {"Korean only", 12, 0, 0.75, {.utterances = 1, .heard = 2, .korean = 2}},
        {"Korean and interpreter, split by the share", 12, 20, 0.75,
         {.utterances = 1, .heard = 2, .korean = 1.5, .interpreter = 0.5}},
        {"interpreter only", 0, 20, 0.75, {.utterances = 1, .heard = 2, .interpreter = 2, .wholeEnglish = 2}},
        {"no line", 0, 0, 1, {.utterances = 1, .heard = 2, .none = 2}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh object for each case, so that minute and session both hold exactly this one
        // utterance.
        SpeechAccounting accounting;
        EXPECT_EQ(accounting.add(2.0, c.korean, c.interpreter, c.share, 0), std::nullopt) << c.name;
        EXPECT_EQ(accounting.minute, c.expected) << c.name;
        EXPECT_EQ(accounting.session, c.expected) << c.name;
    }
}

TEST(SpeechAccountingTest, AMinuteIsHandedBackWhenTheNextOneBegins) {
    SpeechAccounting accounting;
    EXPECT_EQ(accounting.add(1.0, 5, 0, 1, 1), std::nullopt);  // leaves the empty minute 0 silently
    EXPECT_EQ(accounting.add(3.0, 0, 0, 1, 1), std::nullopt);
    // Minute 2 had no speech and is passed over: the jump from 1 to 3 returns minute 1 alone. The
    // utterance that triggers the return is not part of it but opens minute 3.
    const auto finished = accounting.add(2.0, 0, 9, 1, 3);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*finished, (Minute{1, {.utterances = 2, .heard = 4, .korean = 1, .none = 3}}));
    // Indexes start at zero, so index 1 is written as minute 2.
    EXPECT_EQ("Speech in minute " + std::to_string(finished->index + 1) + ": " + finished->tally.summary(SourceLanguage::korean),
              "Speech in minute 2: 4.0 s speech in 2 utterances: Korean 1.0 s, interpreter 0.0 s (0.0 s whole-English "
              "utterances), no line 3.0 s");
    EXPECT_EQ(accounting.minuteIndex, 3);
    EXPECT_EQ(accounting.minute, (Tally{.utterances = 1, .heard = 2, .interpreter = 2, .wholeEnglish = 2}));
    EXPECT_EQ(accounting.session.utterances, 3);

    // No later utterance will push out the minute still open, so finish() has to deliver it.
    const auto finish = accounting.finish();
    EXPECT_EQ(finish.minute, (Minute{3, {.utterances = 1, .heard = 2, .interpreter = 2, .wholeEnglish = 2}}));
    EXPECT_EQ(finish.session,
              (Tally{.utterances = 3, .heard = 6, .korean = 1, .interpreter = 2, .wholeEnglish = 2, .none = 3}));
    EXPECT_EQ(accounting.minute, Tally{});
    EXPECT_EQ(accounting.session.utterances, 3);  // the run's tally stays until the next start
    // A second finish() has no open minute left to give, but repeats the same session tally.
    EXPECT_EQ(accounting.finish(), (SpeechAccounting::Finish{std::nullopt, accounting.session}));
}

TEST(SpeechAccountingTest, NothingCountedGivesNothingAtStop) {
    SpeechAccounting accounting;
    EXPECT_EQ(accounting.finish(), SpeechAccounting::Finish{});
}

// One utterance takes the singular, zero takes the plural.
TEST(SpeechAccountingTest, TallySummary) {
    EXPECT_EQ(
        (Tally{.utterances = 1, .heard = 2, .none = 2}).summary(SourceLanguage::korean),
        "2.0 s speech in 1 utterance: Korean 0.0 s, interpreter 0.0 s (0.0 s whole-English utterances), no line 2.0 s");
    EXPECT_EQ(Tally{}.summary(SourceLanguage::korean),
              "0.0 s speech in 0 utterances: Korean 0.0 s, interpreter 0.0 s (0.0 s whole-English utterances), no line "
              "0.0 s");
}

// The speaker's seconds carry the language the run was set to hear: an English sermon's speech is
// English, never Korean, and an interpreter's whole utterances are in the other language.
TEST(SpeechAccountingTest, TheTallyNamesTheRunsLanguages) {
    // The fields korean and wholeEnglish keep their names whatever the run's language; summary()
    // alone relabels them. An English source prints the 15.1 s as English and the 4.5 s as
    // whole-Korean, while automatic detection says "speaker" for the first.
    const Tally tally{.utterances = 3, .heard = 19.6, .korean = 15.1, .interpreter = 4.5, .wholeEnglish = 4.5};
    struct Case {
        SourceLanguage source;
        std::string summary;
    };
    // clang-format off
    const Case cases[] = {
        {SourceLanguage::english, "19.6 s speech in 3 utterances: English 15.1 s, interpreter 4.5 s (4.5 s whole-Korean utterances), no line 0.0 s"},
        {SourceLanguage::korean, "19.6 s speech in 3 utterances: Korean 15.1 s, interpreter 4.5 s (4.5 s whole-English utterances), no line 0.0 s"},
        {SourceLanguage::koreanInterpreted, "19.6 s speech in 3 utterances: Korean 15.1 s, interpreter 4.5 s (4.5 s whole-English utterances), no line 0.0 s"},
        {SourceLanguage::englishInterpreted, "19.6 s speech in 3 utterances: English 15.1 s, interpreter 4.5 s (4.5 s whole-Korean utterances), no line 0.0 s"},
        {SourceLanguage::autoDetect, "19.6 s speech in 3 utterances: speaker 15.1 s, interpreter 4.5 s (4.5 s whole-English utterances), no line 0.0 s"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(tally.summary(c.source), c.summary) << rawValue(c.source);
}

}  // namespace
}  // namespace cantavo
