// The recognition stage on scripted recognizers and voice detectors: windows, utterances, the
// filter chain, the routes per spoken language, published lines, the interpreter's words, verses,
// the From check, the fallback recognizer, retries, deferred work and the private audio captures.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/WavHeader.h"
#include "core/Files.h"
#include "core/SerialQueue.h"
#include "core/Text.h"
#include "engines/DecodeReport.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/PipelineFixtures.h"
#include "pipeline/recognition/LineAssembler.h"
#include "support/HostileTexts.h"

namespace cantavo {
namespace {

using testing::AssemblerRig;
using testing::describe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::says;
using testing::ScriptedRecognizer;
using testing::ScriptedUtterance;
using testing::ScriptedVoiceDetector;
using testing::utterances;
using Windows = ScriptedVoiceDetector::Run;

constexpr float kSpeech = 0.9f;
constexpr float kQuiet = 0.1f;

std::shared_ptr<const DecodeReport> decodedIn(std::string language) {
    auto report = std::make_shared<DecodeReport>();
    report->language = std::move(language);
    return report;
}

// ---- Windows and sessions

TEST(LineAssemblerTest, ChunksOfAnyLengthReachTheDetectorAsWholeWindows) {
    // The rig takes the recognizer's scripted utterances, whether it streams partial texts, and
    // the detector's probabilities window by window. With an empty script the windows count as
    // quiet.
    AssemblerRig rig({}, false, {});
    rig.start(SourceLanguage::english);
    rig.assembler->push(std::vector<float>(1600, 0.1f), rig.clock, false);
    // 1600 / 512 gives 3 whole windows and 64 samples over, which wait for the next chunk.
    // Dropping them would leave 30 windows after ten chunks instead of 31.
    EXPECT_EQ(rig.voice->windows(), 3u);
    for (int i = 0; i < 9; ++i) rig.assembler->push(std::vector<float>(1600, 0.1f), rig.clock, false);
    EXPECT_EQ(rig.voice->windows(), 31u);  // 16,000 samples: 31 windows and 128 samples waiting
    EXPECT_THAT(rig.voice->oddWindows(), IsEmpty());
}

TEST(LineAssemblerTest, AStopRightAfterTheStartFinalizesNothing) {
    AssemblerRig rig({says("unused")}, false, {});
    rig.start(SourceLanguage::english);
    EXPECT_THAT(rig.stop(), IsEmpty());
    // The start itself opens the session, before a sample has arrived. With no audio in it there
    // is nothing to decode, so the stop leaves it without a finalize and no utterance line is
    // logged.
    ASSERT_EQ(rig.recognizer->sessions().size(), 1u);
    EXPECT_FALSE(rig.recognizer->sessions()[0].finalized);
    EXPECT_THAT(rig.sessionLog.starting("Utterance "), IsEmpty());
    EXPECT_TRUE(rig.sessionLog.has("Pipeline started: source=en-US target=en vocabulary=0 terms session=true"));
}

TEST(LineAssemblerTest, APartialTextStandsForAFinalizeThatGivesNone) {
    // A row with partials and no final text: the last partial takes the final text's place. In the
    // second row the last partial is empty, so the earlier "Hm" doesn't come back and the
    // utterance counts as empty.
    ScriptedUtterance partialOnly;
    partialOnly.partials = {"God", "God is", "God is good"};
    ScriptedUtterance emptyPartial;
    emptyPartial.partials = {"Hm", ""};
    AssemblerRig rig({partialOnly, emptyPartial}, true, utterances(2));
    rig.start(SourceLanguage::english, TargetLanguage::korean);
    EXPECT_THAT(describe(rig.feed(100)), ElementsAre("partial: God", "partial: God is", "partial: God is good",
                                                     "line: God is good (en-US\u2192ko)", "partial: Hm", "partial: "));
    EXPECT_TRUE(rig.sessionLog.has("Utterance ended with empty transcript (20 speech windows, language=en-US)"));
}

TEST(LineAssemblerTest, AnUtteranceCutInsideAChunkKeepsTheRestOfTheChunkForTheNextOne) {
    // 252 quiet windows, 30 of speech, a pause of 30: the cut comes after window 312, whose end
    // (sample 159,744) lies inside the hundredth chunk of 1,600 samples.
    AssemblerRig rig({says("The Lord is my shepherd.")}, false,
                     ScriptedVoiceDetector::inRuns({{kQuiet, 252}, {kSpeech, 30}, {kQuiet, 30}}));
    rig.start(SourceLanguage::english);
    std::vector<LineAssembler::Event> events;
    for (int i = 0; i < 100; ++i) {
        auto more = rig.assembler->push(std::vector<float>(1600, 0.1f), rig.clock, false);
        events.insert(events.end(), more.begin(), more.end());
    }
    const auto sessions = rig.recognizer->sessions();
    ASSERT_EQ(sessions.size(), 2u);
    // 312 × 512 = 159,744, quiet lead-in included, since the session takes in audio from its
    // opening on. The other 160,000 - 159,744 = 256 samples go to the second session, although
    // they are just half a window and the detector hasn't judged them yet.
    EXPECT_EQ(sessions[0].samples, 159'744u);
    EXPECT_EQ(sessions[1].samples, 256u);

    const auto lines = testing::linesOf(events);
    ASSERT_EQ(lines.size(), 1u);
    // Times count from the start of the input. The end is the cut, at 9.984 s; the speech end
    // leaves out the 30 quiet windows that caused it; the start is the end of window 252, at 8.064
    // s.
    EXPECT_DOUBLE_EQ(lines[0].end, 159'744 / 16'000.0);
    EXPECT_DOUBLE_EQ(*lines[0].speechEnd, (159'744 - 30 * 512) / 16'000.0);  // 9.024 s
    EXPECT_DOUBLE_EQ(lines[0].start, 252 * 512 / 16'000.0);                  // where speech began
    // The rig's clock stands still unless a test gives it a tick, so decoding takes 0 ms.
    EXPECT_EQ(lines[0].recognitionMs, 0);
}

TEST(LineAssemblerTest, ASessionThatCannotBeOpenedIsTriedAgainEverySecondAndReportedOnce) {
    ScriptedUtterance noModel;
    noModel.openError = "The speech model is not loaded.";
    // Attempts to open use up the rows: two failures, then the session that decodes. A repeated
    // failure mustn't raise the status again, or the operator would get the same message every
    // second.
    AssemblerRig rig({noModel, noModel, says("God is good.")}, false, utterances(1));
    EXPECT_THAT(describe(rig.start(SourceLanguage::english)),
                ElementsAre("status: ASR session error: The speech model is not loaded."));

    // 31 windows are 15,872 samples, 0.992 s; the 32nd makes 16,384 and passes the second. Without
    // a session the windows don't reach the detector, so the scripted utterance is still whole
    // when one opens.
    rig.feed(31);  // just under a second: no new attempt, nothing examined
    EXPECT_EQ(rig.recognizer->sessions().size(), 1u);
    EXPECT_EQ(rig.voice->windows(), 0u);
    EXPECT_THAT(rig.feed(1), IsEmpty());  // a second after the last attempt: the same failure, not reported again
    EXPECT_EQ(rig.recognizer->sessions().size(), 2u);

    rig.feed(31);
    EXPECT_EQ(rig.recognizer->sessions().size(), 2u);
    // The first of these 52 windows brings the third attempt, and the utterance's 50 fit in what
    // is left. The fourth session is the one opened after the cut, for the next utterance.
    EXPECT_THAT(describe(rig.feed(52)), ElementsAre("line: God is good. (en-US\u2192en)"));
    EXPECT_EQ(rig.recognizer->sessions().size(), 4u);
    EXPECT_EQ(rig.sessionLog.starting("ERROR: ASR session error: ").size(), 1u);
    EXPECT_TRUE(rig.sessionLog.has("ASR session opened after 2 failed attempt(s)"));
}

TEST(LineAssemblerTest, AnOpenThatFailsForWantOfBuffersOpensOnTheFallbackAtOnce) {
    ScriptedUtterance exhausted;
    // This error hands over to the fallback, while the one in the test above waits a second and
    // tries again. The handover happens inside the start, so no status is raised and the utterance
    // that follows is decoded whole.
    exhausted.openError = "Could not create an IOSurface-backed pixel buffer.";
    auto fallback = std::make_shared<ScriptedRecognizer>(std::vector<ScriptedUtterance>{says("God is good.")}, false);
    AssemblerRig rig({exhausted}, false, utterances(1), fallback);
    EXPECT_THAT(rig.start(SourceLanguage::english), IsEmpty());
    EXPECT_EQ(rig.assembler->recognizer(), fallback);
    EXPECT_THAT(fallback->runs(), ElementsAre(SourceLanguage::english));
    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("line: God is good. (en-US\u2192en)"));
}

TEST(LineAssemblerTest, TheDetectorIsResetAfter156QuietWindowsBeforeAnyUtterance) {
    AssemblerRig rig({}, false, {});
    rig.start(SourceLanguage::english);
    rig.feed(160);
    // The count has to pass 155, so the reset falls on window 156 and the count starts over. The
    // next is at 2 × 156 = 312, where the idle session is dropped as well, and a single reset is
    // recorded there.
    EXPECT_THAT(rig.voice->resets(), ElementsAre(0u, 156u));  // at the start, then once
    rig.feed(152);
    EXPECT_THAT(rig.voice->resets(), ElementsAre(0u, 156u, 312u));
}

TEST(LineAssemblerTest, AnIdleSessionIsDroppedAfter312QuietWindowsAndItsTextWithIt) {
    // Text decoded with no speech under it is discarded. It has already gone out as a partial, so
    // dropping the session sends an empty partial to clear it, and a new session opens without
    // finalizing the old one.
    ScriptedUtterance noise;
    noise.partials = {"uh"};
    AssemblerRig rig({noise}, true, {});
    rig.start(SourceLanguage::english);
    EXPECT_THAT(describe(rig.feed(312)), ElementsAre("partial: uh", "partial: "));
    EXPECT_EQ(rig.recognizer->sessions().size(), 2u);
    EXPECT_FALSE(rig.recognizer->sessions()[0].finalized);
    EXPECT_TRUE(rig.sessionLog.has("Discarded 2 chars decoded with no speech detected"));
}

// ---- The filter chain and the routes

TEST(LineAssemblerTest, EachSpokenLanguageOpensItsSessionAndRoutesItsText) {
    struct Case {
        SourceLanguage source;
        TargetLanguage target;
        std::string text;
        std::string session;
        // An interpreted source splits the text by language: the preacher's part becomes a line,
        // the rest an interpreter event. The interpreter's English carries a target; the
        // interpreter's Korean doesn't.
        std::vector<std::string> events;
    };
    // clang-format off
    const Case cases[] = {
        {SourceLanguage::english, TargetLanguage::korean, "God is good.", "en-US", {"line: God is good. (en-US\u2192ko)"}},
        {SourceLanguage::korean, TargetLanguage::english, "하나님은 선하십니다.", "ko", {"line: 하나님은 선하십니다. (ko\u2192en)"}},
        {SourceLanguage::autoDetect, TargetLanguage::english, "하나님은 선하십니다.", "auto",
         {"line: 하나님은 선하십니다. (auto\u2192en)"}},
        {SourceLanguage::koreanInterpreted, TargetLanguage::english, "하나님은 선하십니다 God is good", "ko+en-interpreter",
         {"line: 하나님은 선하십니다 (ko\u2192en)", "interpreter: God is good \u2192en"}},
        {SourceLanguage::englishInterpreted, TargetLanguage::korean, "God is good. 하나님은 선하십니다", "en+ko-interpreter",
         {"line: God is good. (en-US\u2192ko)", "interpreter: 하나님은 선하십니다"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        AssemblerRig rig({says(c.text)}, false, utterances(1));
        rig.start(c.source, c.target);
        EXPECT_EQ(describe(rig.feed(50)), c.events) << c.text;
        EXPECT_EQ(rig.recognizer->sessions()[0].language, c.session);
    }
}

TEST(LineAssemblerTest, TheFilterChainDropsWhatNoOneSaidWithItsReason) {
    struct Case {
        std::string text;
        // The notice comes from the filter step that dropped the text, and the outcome is the
        // short reason that ends the utterance's own log line. The count in the last notice is in
        // characters, not bytes: eight words of three syllables and seven spaces make 31.
        std::string notice;
        std::string outcome;
    };
    // clang-format off
    const Case cases[] = {
        {"Привет всем друзьям", "Utterance skipped: transcript is not English or Korean", "other script"},
        {"*music*", "Utterance skipped: only foreign-script letters or recognizer noise", "noise"},
        {"... !!", "Utterance skipped: no letters or digits", "no letters"},
        {"랄랄라 랄랄라 랄랄라 랄랄라 랄랄라 랄랄라 랄랄라 랄랄라", "Utterance skipped: speaking in tongues (31 chars)", "tongues"},
    };
    // clang-format on
    for (const Case& c : cases) {
        AssemblerRig rig({says(c.text)}, false, utterances(1));
        rig.start(SourceLanguage::korean);
        EXPECT_THAT(rig.feed(50), IsEmpty()) << c.text;
        EXPECT_TRUE(rig.sessionLog.has(c.notice)) << c.text;
        EXPECT_TRUE(
            rig.sessionLog.has("Utterance 1.6 s, speech 0.6 s: no decode report \u2192 no line (" + c.outcome + ")"))
            << c.text;
    }
}

TEST(LineAssemblerTest, AStockPhraseNeedsEnoughSpeechUnderIt) {
    struct Case {
        // The first two cases end on the usual 30 quiet windows. The third ends on 8, because it
        // has passed the soft cap of 125 windows by then: 122 windows and a pause of 8 make 130.
        // Its pauses of 28 and 26 windows come before the cap and are too short to cut.
        std::vector<Windows> runs;
        bool shown;
    };
    // 10 speech windows of 40; 40 of 100; 40 of 130 (0.33 × 130 = 42.9).
    // clang-format off
    const Case cases[] = {
        {{{kSpeech, 10}, {kQuiet, 30}}, false},
        {{{kSpeech, 10}, {kQuiet, 10}, {kSpeech, 10}, {kQuiet, 10}, {kSpeech, 10}, {kQuiet, 10}, {kSpeech, 10}, {kQuiet, 30}},
         true},
        {{{kSpeech, 10}, {kQuiet, 28}, {kSpeech, 10}, {kQuiet, 28}, {kSpeech, 10}, {kQuiet, 26}, {kSpeech, 10}, {kQuiet, 8}},
         false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto probabilities = ScriptedVoiceDetector::inRuns(c.runs);
        AssemblerRig rig({says("감사합니다.")}, false, probabilities);
        rig.start(SourceLanguage::korean);
        // The windows fed match the script exactly, so the cut falls on the last one. Of 40
        // windows 13.2 would need speech and 10 have it; of 100, 33 would and 40 have it.
        const auto events = rig.feed(static_cast<int>(probabilities.size()));
        EXPECT_EQ(events.size(), c.shown ? 1u : 0u) << probabilities.size();
        if (!c.shown) {
            EXPECT_TRUE(rig.sessionLog.has("Utterance skipped: \"감사합니다.\" over too little speech (" +
                                           std::to_string(c.runs.size() == 2 ? 10 : 40) + " of " +
                                           std::to_string(probabilities.size()) + " windows)"));
        }
    }
}

TEST(LineAssemblerTest, WithAutoALineOutsideTheDominantLanguageWaitsForASecond) {
    // Five lines in one language make it dominant. The sixth utterance is English and is held,
    // since one line isn't enough to switch; the seventh, in the same language, confirms the
    // switch, and both go out in the order they were spoken.
    std::vector<ScriptedUtterance> rows(5, says("하나님은 선하십니다."));
    rows.push_back(says("The Lord is good."));
    rows.push_back(says("Let us pray together now."));
    AssemblerRig rig(rows, false, utterances(7));
    rig.start(SourceLanguage::autoDetect);
    rig.feed(250);
    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("partial: "));
    EXPECT_TRUE(rig.sessionLog.has("Utterance held: not in the dominant language (ko), waiting for the next line"));
    EXPECT_TRUE(rig.sessionLog.has(
        "Utterance 1.6 s, speech 0.6 s: no decode report \u2192 no line (held, not the dominant language)"));
    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("line: The Lord is good. (auto\u2192ko)",
                                                    "line: Let us pray together now. (auto\u2192ko)"));
    EXPECT_TRUE(rig.sessionLog.has("Language switch confirmed: releasing 2 held line(s)"));
}

TEST(LineAssemblerTest, LongEmptyUtterancesInARowAskTheOperatorToCheckFrom) {
    // Rows 0 to 3 and, after the resize, 5 and 6 give no text; row 4 does. Speech of 30 windows
    // counts towards the check and 29 doesn't.
    std::vector<ScriptedUtterance> rows(4);
    rows.push_back(says("하나님은 선하십니다."));
    rows.resize(7);
    std::vector<Windows> runs;
    for (int speech : {30, 30, 29, 30, 30, 30, 30}) {
        runs.push_back({kSpeech, static_cast<std::size_t>(speech)});
        runs.push_back({kQuiet, 30});
    }
    AssemblerRig rig(rows, false, ScriptedVoiceDetector::inRuns(runs));
    rig.start(SourceLanguage::korean);
    const std::string check =
        "status: Speech is detected but nothing is recognized. Check that \"From\" matches the spoken language "
        "(currently ko).";
    // One long empty utterance raises nothing. The second does, and so does the fourth, since
    // neither the report nor the short third clears the count. The fifth gives a line and clears
    // it, so the sixth is silent and the seventh reports again.
    EXPECT_THAT(describe(rig.feed(60)), IsEmpty());
    EXPECT_THAT(describe(rig.feed(60)), ElementsAre(check));
    EXPECT_THAT(describe(rig.feed(59)), IsEmpty());  // 29 speech windows change nothing
    EXPECT_THAT(describe(rig.feed(60)), ElementsAre(check));
    EXPECT_THAT(describe(rig.feed(60)), ElementsAre("line: 하나님은 선하십니다. (ko\u2192en)"));
    EXPECT_THAT(describe(rig.feed(60)), IsEmpty());  // the count starts again
    EXPECT_THAT(describe(rig.feed(60)), ElementsAre(check));
    EXPECT_EQ(rig.sessionLog.starting("Utterance ended with empty transcript").size(), 6u);
    EXPECT_THAT(rig.sessionLog.summary(), ::testing::HasSubstr("1 line recognized, 0 translated, 0 untranslated, "
                                                               "6 empty utterances"));
}

TEST(LineAssemblerTest, StopPublishesAHeldFragmentAndDropsUnconfirmedLines) {
    // The colon leaves the English unfinished, so it waits to join the next utterance, and a
    // partial keeps it in view meanwhile. At the stop nothing more can join it, so it goes out
    // alone.
    AssemblerRig english({says("He said:")}, false, utterances(1));
    english.start(SourceLanguage::english);
    EXPECT_THAT(describe(english.feed(50)), ElementsAre("partial: He said:"));
    EXPECT_TRUE(english.sessionLog.has("Utterance held (8 chars) to join the next one"));
    EXPECT_THAT(describe(english.stop()), ElementsAre("line: He said: (en-US\u2192en)"));

    std::vector<ScriptedUtterance> rows(5, says("하나님은 선하십니다."));
    rows.push_back(says("The Lord is good."));
    AssemblerRig automatic(rows, false, utterances(6));
    automatic.start(SourceLanguage::autoDetect);
    automatic.feed(300);
    // A line waiting for a second in its language is treated differently: nothing has confirmed it
    // by the stop, so it is dropped, and the log keeps the count.
    EXPECT_THAT(automatic.stop(), IsEmpty());
    EXPECT_TRUE(automatic.sessionLog.has("Dropped 1 unconfirmed line(s) at stop"));
    // 6 × 0.64 s = 3.84 s of speech: the five Korean lines make 3.2 s, and the dropped one goes
    // under no line with 0.64 s.
    EXPECT_TRUE(
        automatic.sessionLog.has("Speech in the session: 3.8 s speech in 6 utterances: speaker 3.2 s, "
                                 "interpreter 0.0 s (0.0 s whole-English utterances), no line 0.6 s"));
}

// The utterance log line counts the characters of a line held to join the next one and says so;
// the next utterance, whose line goes out with the held words, is not held.
TEST(LineAssemblerTest, TheUtteranceLogLineSaysWhenItsLineWasHeld) {
    // A known source labels the count Korean or English; automatic detection says speaker instead.
    // The second ending counts that utterance's own text, 17 characters for "Love one another.",
    // without the 8 held ones it goes out with.
    struct Case {
        SourceLanguage source;
        std::string held;
        std::string next;
        std::string heldEnding;
        std::string nextEnding;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {SourceLanguage::english, "He said:", "Love one another.", "\u2192 English 8 chars (held)", "\u2192 English 17 chars"},
        {SourceLanguage::korean, "그리고 또", "우리는 함께 기도합니다.", "\u2192 Korean 5 chars (held)", "\u2192 Korean 13 chars"},
        {SourceLanguage::koreanInterpreted, "그리고 또", "우리는 함께 기도합니다.", "\u2192 Korean 5 chars (held)", "\u2192 Korean 13 chars"},
        {SourceLanguage::englishInterpreted, "He said:", "Love one another.", "\u2192 English 8 chars (held)", "\u2192 English 17 chars"},
        {SourceLanguage::autoDetect, "He said:", "Love one another.", "\u2192 speaker 8 chars (held)", "\u2192 speaker 17 chars"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        AssemblerRig rig({says(c.held), says(c.next)}, false, utterances(2));
        rig.start(c.source);
        rig.feed(50);
        rig.feed(50);
        const auto logged = rig.sessionLog.starting("Utterance 1.6 s, speech 0.6 s: ");
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_TRUE(logged[0].ends_with(" " + c.heldEnding)) << logged[0];
        EXPECT_TRUE(logged[1].ends_with(" " + c.nextEnding)) << logged[1];
    }
}

TEST(LineAssemblerTest, AMinuteIsNotSettledWhileAnUtteranceBegunInItIsOpen) {
    // Speech from window 1,860 (59.52 s) to 1,900, then its pause: minute 0 ends at window 1,875.
    AssemblerRig rig({}, false, ScriptedVoiceDetector::inRuns({{kQuiet, 1860}, {kSpeech, 40}, {kQuiet, 30}}));
    rig.start(SourceLanguage::english);
    // A minute is 1875 windows of 32 ms. At window 1900 it has been over for 25 windows, but the
    // utterance begun in it can still give it a line, so settling waits for the cut at window
    // 1930. Minutes are numbered from 0.
    rig.soundMinutes->sound(0, "sound of minute 1");
    rig.feed(1900);
    EXPECT_THAT(rig.minuteLines, IsEmpty());
    rig.feed(30);
    ASSERT_EQ(rig.minuteLines.size(), 1u);
    EXPECT_EQ(rig.minuteLines[0].first, 0);
}

// ---- Publishing

TEST(LineAssemblerTest, ALineWithoutAKnownStartBeginsTwoSecondsBeforeItsEnd) {
    // A streaming recognizer that gave no partial text leaves the line's start unknown.
    std::vector<ScriptedUtterance> rows(9);
    // The 3075 quiet windows use up nine sessions, each dropped idle after 312 windows: 9 × 312 =
    // 2808. The tenth waits through the other 267 and hears the speech. Without nine empty rows in
    // front, this text would be spent on an idle session.
    rows.push_back(says("God is good."));
    AssemblerRig late(rows, true, ScriptedVoiceDetector::inRuns({{kQuiet, 3075}, {kSpeech, 20}, {kQuiet, 30}}));
    late.start(SourceLanguage::english);
    auto lines = testing::linesOf(late.feed(3125));
    ASSERT_EQ(lines.size(), 1u);
    // 3125 windows of 32 ms end at 100 s. The second rig's line ends at 47 × 32 ms = 1.504 s,
    // where two seconds back would lie before the input, so its start stops at 0.
    EXPECT_DOUBLE_EQ(lines[0].end, 100.0);
    EXPECT_DOUBLE_EQ(lines[0].start, 98.0);

    AssemblerRig early({says("God is good.")}, true, ScriptedVoiceDetector::inRuns({{kSpeech, 17}, {kQuiet, 30}}));
    early.start(SourceLanguage::english);
    lines = testing::linesOf(early.feed(47));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].end, 1.504);
    EXPECT_DOUBLE_EQ(lines[0].start, 0);
}

TEST(LineAssemblerTest, WithAutoTheDecodedLanguageAndTheScriptChooseTheTarget) {
    // Hangul outweighs the decoded language: such a line goes to the chosen target even when
    // decoded as English or Portuguese. English words decoded as English go to Korean although
    // Spanish is chosen, but the same words decoded as Spanish go to the chosen Portuguese. Text
    // decoded in the target's own language needs no translation and is shown as it stands.
    struct Case {
        std::string decoded;
        TargetLanguage target;
        std::string text;
        std::string event;
    };
    // clang-format off
    const Case cases[] = {
        {"en", TargetLanguage::spanish, "The Lord is good.", "line: The Lord is good. (auto\u2192ko)"},
        {"en", TargetLanguage::spanish, "하나님은 선하십니다.", "line: 하나님은 선하십니다. (auto\u2192es)"},
        {"es", TargetLanguage::portuguese, "The Lord is good.", "line: The Lord is good. (auto\u2192pt)"},
        {"pt", TargetLanguage::portuguese, "Deus é bom o tempo todo.", "line: Deus é bom o tempo todo. (auto\u2192pt) untranslated"},
        {"pt", TargetLanguage::portuguese, "하나님은 선하십니다.", "line: 하나님은 선하십니다. (auto\u2192pt)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScriptedUtterance row = says(c.text);
        row.report = decodedIn(c.decoded);
        AssemblerRig rig({row}, false, utterances(1));
        rig.start(SourceLanguage::autoDetect, c.target);
        EXPECT_THAT(describe(rig.feed(50)), ElementsAre(c.event)) << c.decoded << " " << c.text;
    }
}

TEST(LineAssemblerTest, AShortKoreanLineOfAnInterpretedSermonIsShownUntranslated) {
    AssemblerRig rig({says("네")}, false, utterances(1));
    rig.start(SourceLanguage::koreanInterpreted);
    // A word of one syllable is held as a fragment until the stop lets it go alone.
    rig.feed(50);
    // The hold decides when the line appears, its length whether it is translated: the stop lets
    // it go, and one syllable is still too short.
    EXPECT_THAT(describe(rig.stop()), ElementsAre("line: 네 (ko\u2192en) untranslated"));
    EXPECT_TRUE(rig.sessionLog.has("Utterance shown untranslated (1 chars): too short to translate alone"));
    EXPECT_THAT(rig.sessionLog.summary(), ::testing::HasSubstr("1 line recognized, 0 translated, 1 untranslated"));
}

TEST(LineAssemblerTest, TheOpeningGreetingOfAnInterpretedSermonIsThePreachers) {
    // The first utterance, all English, is shown as the preacher's. That exception is used up at
    // once: the second greeting goes to the interpreter, though no Korean has been heard yet.
    AssemblerRig rig({says("Good morning"), says("Good morning"), says("하나님은 선하십니다 Good morning everyone")},
                     false, utterances(3));
    rig.start(SourceLanguage::koreanInterpreted, TargetLanguage::english);
    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("line: Good morning (en-US\u2192en) untranslated"));
    EXPECT_TRUE(rig.sessionLog.has("Opening English shown as the preacher's (12 chars)"));
    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("interpreter: Good morning \u2192en"));
    EXPECT_THAT(describe(rig.feed(50)),
                ElementsAre("line: 하나님은 선하십니다 (ko\u2192en)", "interpreter: Good morning everyone \u2192en"));
    // The log names the side the text was given to, not its language: these 12 characters are the
    // English greeting shown as the preacher's line.
    EXPECT_TRUE(rig.sessionLog.has("Utterance 1.6 s, speech 0.6 s: no decode report \u2192 Korean 12 chars"));
    EXPECT_TRUE(rig.sessionLog.has("Utterance 1.6 s, speech 0.6 s: no decode report \u2192 interpreter 12 chars"));
    EXPECT_TRUE(rig.sessionLog.has(
        "Utterance 1.6 s, speech 0.6 s: no decode report \u2192 Korean 10 chars, interpreter 21 chars"));
}

TEST(LineAssemblerTest, InterpreterWordsInAnotherLanguageAreDropped) {
    // The French is in Latin letters, so the script filter lets it through and it lands on the
    // interpreter's side. There it also has to read as English, and fails.
    AssemblerRig rig({says("Dieu est bon tout le temps, mes amis")}, false, utterances(1));
    rig.start(SourceLanguage::koreanInterpreted, TargetLanguage::korean);
    EXPECT_THAT(rig.feed(50), IsEmpty());
    EXPECT_TRUE(rig.sessionLog.has("Interpreter line dropped: not English (36 chars)"));
    EXPECT_TRUE(rig.sessionLog.has("Utterance 1.6 s, speech 0.6 s: no decode report \u2192 no line (not English)"));
}

TEST(LineAssemblerTest, VersesOfALineComeAfterItWithTheBiblesWording) {
    const ScriptureMention john{
        "John 3:16", "하나님이 세상을 이처럼 사랑하사", "For God so loved the world", 43, 3, {16, 16}, false};
    // A reference without wording in either language. It can be queued by name but has no text to
    // show at once, so it is missing from the cases that don't queue.
    const ScriptureMention unread{"Genesis 1:1", std::nullopt, std::nullopt, 1, 1, {1, 1}, true};
    auto steps = std::make_shared<testing::ScriptedScriptureSteps>(
        std::map<std::string, std::vector<ScriptureMention>>{{"shepherd", {john, unread}}});
    using Language = ScriptureMatcher::Language;
    // There is no Japanese entry. A target without a version here shows the verse in English, with
    // a dash for the second text and no version name.
    const std::map<Language, std::vector<std::string>> versions{{Language::korean, {"개역개정"}},
                                                                {Language::english, {"WEB"}}};

    struct Case {
        // When the matcher queues, the mentions follow the line as bare references; otherwise
        // their wording does. A line that repeats the verse isn't shown, and the verse stands
        // alone.
        bool queues;
        TargetLanguage target;
        std::string text;
        std::vector<std::string> events;
    };
    // clang-format off
    const Case cases[] = {
        {false, TargetLanguage::korean, "The Lord is my shepherd.",
         {"line: The Lord is my shepherd. (en-US\u2192ko)",
          "scripture: For God so loved the world | 하나님이 세상을 이처럼 사랑하사 | Bible Lookup (개역개정)"}},
        {false, TargetLanguage::english, "The Lord is my shepherd.",
         {"line: The Lord is my shepherd. (en-US\u2192en)", "scripture: For God so loved the world | - | Bible Lookup (WEB)"}},
        {false, TargetLanguage::japanese, "The Lord is my shepherd.",
         {"line: The Lord is my shepherd. (en-US\u2192ja)", "scripture: For God so loved the world | - | Bible Lookup"}},
        {true, TargetLanguage::korean, "The Lord is my shepherd.",
         {"line: The Lord is my shepherd. (en-US\u2192ko)", "verse: John 3:16", "verse: Genesis 1:1"}},
        {false, TargetLanguage::korean, "The Lord is my shepherd (repeat)",
         {"scripture: For God so loved the world | 하나님이 세상을 이처럼 사랑하사 | Bible Lookup (개역개정)"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        AssemblerRig rig({says(c.text)}, false, utterances(1));
        // The corrector's steps supply the mentions for text holding "shepherd", and the matcher
        // decides how they go out. The cases share the steps, but each has its own matcher, since
        // that records the echoes.
        rig.assembler->corrector().setScripture(steps);
        auto matcher =
            std::make_shared<testing::ScriptedScripture>(c.queues, std::map<Language, std::string>{}, versions);
        rig.assembler->setScripture(matcher);
        rig.start(SourceLanguage::english, c.target);
        EXPECT_EQ(describe(rig.feed(50)), c.events) << c.text << " " << rawValue(c.target);
        if (c.text.ends_with("(repeat)")) {
            EXPECT_THAT(matcher->echoes(), ElementsAre("Bible Lookup: line not shown again, it reads John 3:16"));
            EXPECT_TRUE(rig.sessionLog.has("Bible Lookup: line not shown again, it reads John 3:16"));
        }
    }
}

TEST(LineAssemblerTest, TheFromCheckReportsSpeechHeardInTheOtherLanguage) {
    ScriptedUtterance english = says("Welcome to the service.");
    english.heard = HeardLanguage{"en", 0.9f};
    english.identificationMs = 12;
    // Each utterance has 90 speech and 30 quiet windows, 3.84 s with 2.88 s of speech. Ten bring
    // 28.8 s of speech heard as English and raise nothing; the eleventh makes it 31.7 s and brings
    // the report, at 1320 windows or 42.24 s of audio.
    AssemblerRig rig(std::vector<ScriptedUtterance>(11, english), false, utterances(11, 90));
    rig.start(SourceLanguage::korean);
    auto events = rig.feed(1200);
    // Other events come along with the report, so the test looks for it among them. The check
    // warns without changing the route: the log below still counts the text as Korean.
    EXPECT_THAT(describe(events), ::testing::Not(::testing::Contains("mismatch: heard en-US from ko")));
    events = rig.feed(120);
    EXPECT_THAT(describe(events), ::testing::Contains("mismatch: heard en-US from ko"));
    const auto mismatches = rig.sessionLog.starting("From mismatch: heard English 100% of ");
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_THAT(mismatches[0], ::testing::EndsWith(", From Korean: shown at 0:42 of audio"));
    EXPECT_TRUE(rig.sessionLog.has(
        "Utterance 3.8 s, speech 2.9 s: no decode report, heard en 0.90 (12 ms) \u2192 Korean 23 chars"));
}

// ---- Fallback, retries and deferred work

TEST(LineAssemblerTest, OnlyAnExhaustedEngineHandsOverToTheFallback) {
    struct Case {
        std::string error;
        bool withFallback;
        std::vector<std::string> events;
    };
    // clang-format off
    const Case cases[] = {
        {"Could not create an IOSurface-backed pixel buffer.", true, {"line: God is good. (en-US\u2192en)"}},
        {"Could not create an IOSurface-backed pixel buffer.", false, {}},
        {"The decoder failed.", true, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScriptedUtterance failing;
        // The decode fails after the whole utterance has been pushed. An exhausted engine with a
        // fallback at hand gets the audio decoded again; the other two cases lose the utterance,
        // and the failure is logged in all three.
        failing.finalizeError = c.error;
        auto fallback =
            std::make_shared<ScriptedRecognizer>(std::vector<ScriptedUtterance>{says("God is good.")}, false);
        AssemblerRig rig({failing}, false, utterances(1), c.withFallback ? fallback : nullptr);
        rig.start(SourceLanguage::english);
        EXPECT_EQ(describe(rig.feed(50)), c.events) << c.error;
        EXPECT_TRUE(rig.sessionLog.has("ERROR: ASR finalize failed: " + c.error));
        const bool switched = c.withFallback && c.error.find("IOSurface") != std::string::npos;
        EXPECT_EQ(rig.assembler->recognizer() == fallback, switched);
        EXPECT_EQ(rig.sessionLog.has("Standard speech recognizes from here: the enhanced engine stopped"), switched);
        if (switched) {
            ASSERT_EQ(fallback->sessions().size(), 2u);  // the second decode, then the next utterance
            // The second decode gets the utterance from its first window, 50 × 512 = 25,600
            // samples, pause included.
            EXPECT_EQ(fallback->sessions()[0].samples, 50u * 512);
            EXPECT_TRUE(rig.sessionLog.has("Utterance decoded again by Standard speech (12 chars)"));
        }
    }
}

TEST(LineAssemblerTest, AFailingPushIsCountedAndMaySwitchRecognizers) {
    ScriptedUtterance failing;
    failing.pushError = "Could not create an IOSurface-backed pixel buffer.";
    // Failing pushes are counted but don't switch recognizers on the spot: all 50 windows still go
    // to the first one, and the handover comes at the cut, where the finalize fails too.
    failing.finalizeError = failing.pushError;
    auto fallback = std::make_shared<ScriptedRecognizer>(std::vector<ScriptedUtterance>{says("God is good.")}, false);
    AssemblerRig rig({failing}, false, utterances(1), fallback);
    rig.start(SourceLanguage::english);
    std::vector<LineAssembler::Event> events;
    // Diagnostics come after 32,000 samples; 62 windows are 31,744 and 63 are 32,256. The 13
    // windows after the cut go to the fallback and add no error, which leaves 50.
    for (int i = 0; i < 63; ++i) {
        auto more = rig.assembler->push(std::vector<float>(512, 0.1f), rig.clock, false);
        events.insert(events.end(), more.begin(), more.end());
    }
    const auto diagnostics = std::find_if(events.begin(), events.end(), [](const LineAssembler::Event& e) {
        return std::holds_alternative<LineAssembler::Diagnostics>(e);
    });
    ASSERT_NE(diagnostics, events.end());
    const PipelineDiagnostics& interval = std::get<LineAssembler::Diagnostics>(*diagnostics).diagnostics;
    EXPECT_EQ(interval.asrErrors, 50);  // every push of the utterance's session
    EXPECT_EQ(interval.lastASRError, failing.pushError);
    EXPECT_EQ(rig.assembler->recognizer(), fallback);
    EXPECT_THAT(describe(testing::withoutDiagnostics(events)), ElementsAre("line: God is good. (en-US\u2192en)"));
}

TEST(LineAssemblerTest, AnEmptyUtteranceOfAnInterpretedSermonIsTriedAgainAsEnglish) {
    ScriptedUtterance hangul = says("아멘 아멘");
    // Rows go to sessions in the order they open, and a retry opens its own before the next
    // utterance does. So the rows alternate: an empty decode, its English retry, and the same
    // again for the second utterance.
    AssemblerRig rig({ScriptedUtterance{}, says("Let us pray together"), ScriptedUtterance{}, hangul}, false,
                     utterances(2, 30));
    rig.start(SourceLanguage::koreanInterpreted, TargetLanguage::korean);
    EXPECT_THAT(describe(rig.feed(60)), ElementsAre("interpreter: Let us pray together \u2192ko"));
    EXPECT_EQ(rig.recognizer->sessions()[1].language, "en-US");
    EXPECT_TRUE(rig.sessionLog.has("Empty utterance decoded as English on retry (20 chars)"));
    // Asked for English, the recognizer still gave Hangul, so the text is thrown away and the
    // utterance stays empty.
    EXPECT_THAT(describe(rig.feed(60)), IsEmpty());  // a retry that hears Korean stands for nothing
    EXPECT_EQ(rig.recognizer->sessions()[3].language, "en-US");
}

// An English retry that throws because the enhanced engine ran out switches to the fallback
// recognizer and tries the same audio once more there; it switches and retries only once, and only
// for such an error and with a fallback to switch to.
TEST(LineAssemblerTest, AnEnglishRetryThatFailsForWantOfBuffersIsTriedOnceMoreOnTheFallback) {
    const std::string exhausted = "Could not create an IOSurface-backed pixel buffer.";
    // Places the error at one stage of the session: 0 opening, 1 pushing, 2 finalizing. The row
    // gives no text.
    auto failing = [](std::string error, int stage) {
        ScriptedUtterance row;
        if (stage == 0) row.openError = error;
        if (stage == 1) row.pushError = error;
        if (stage == 2) row.finalizeError = error;
        return row;
    };
    struct Case {
        const char* name;
        ScriptedUtterance retry;  // the English retry of the first recognizer
        bool withFallback;
        ScriptedUtterance again;  // the fallback's English retry
        std::vector<std::string> events;
        int failures;  // "English retry failed" errors logged
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"open fails", failing(exhausted, 0), true, says("Let us pray together"), {"interpreter: Let us pray together \u2192ko"}, 1},
        {"push fails", failing(exhausted, 1), true, says("Let us pray together"), {"interpreter: Let us pray together \u2192ko"}, 1},
        {"finalize fails", failing(exhausted, 2), true, says("Let us pray together"), {"interpreter: Let us pray together \u2192ko"}, 1},
        {"the fallback fails too", failing(exhausted, 2), true, failing(exhausted, 2), {}, 2},
        {"another error", failing("The decoder failed.", 2), true, says("Let us pray together"), {}, 1},
        {"no fallback", failing(exhausted, 2), false, says("Let us pray together"), {}, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fallback = std::make_shared<ScriptedRecognizer>(std::vector<ScriptedUtterance>{c.again}, false);
        AssemblerRig rig({ScriptedUtterance{}, c.retry}, false, utterances(1, 30), c.withFallback ? fallback : nullptr);
        rig.start(SourceLanguage::koreanInterpreted, TargetLanguage::korean);
        EXPECT_EQ(describe(rig.feed(60)), c.events);
        ASSERT_GE(rig.recognizer->sessions().size(), 2u);
        EXPECT_EQ(rig.recognizer->sessions()[1].language, "en-US");
        EXPECT_EQ(rig.sessionLog.starting("ERROR: English retry failed: ").size(),
                  static_cast<std::size_t>(c.failures));
        // Rows that fail on opening or pushing have an empty finalize error, so this comparison
        // counts them as exhausted too.
        const bool switched = c.withFallback && c.retry.finalizeError != "The decoder failed.";
        EXPECT_EQ(rig.assembler->recognizer() == fallback, switched);
        EXPECT_EQ(rig.sessionLog.starting("Standard speech recognizes from here").size(), switched ? 1u : 0u);
        const auto sessions = fallback->sessions();
        const auto english = std::count_if(sessions.begin(), sessions.end(),
                                           [](const auto& session) { return session.language == "en-US"; });
        // One English session on the fallback even where that fails as well: a second failure ends
        // the retries, and the switch stands.
        EXPECT_EQ(english, switched ? 1 : 0);
        if (switched) EXPECT_EQ(sessions[0].samples, rig.recognizer->sessions()[0].samples);  // the utterance's audio
    }
}

TEST(LineAssemblerTest, DeferredEnglishFollowsItsLine) {
    ScriptedUtterance line = says("하나님은 선하십니다.");
    // The Korean is ready at the cut and the English after it is left for later, so the line
    // doesn't wait for the second decode.
    line.defers = true;
    line.deferred = "Praise the Lord";
    ScriptedUtterance koreanTail = says("주님을 찬양합니다.");
    koreanTail.defers = true;
    // There are no letters in it, so it can't be the interpreter's English. The fallback text is
    // used in its place and is split, giving both a Korean line and interpreter words.
    koreanTail.deferred = " 123 ";
    koreanTail.deferredFallback = "감사합니다 Thank you very much";
    AssemblerRig rig({line, koreanTail}, false, utterances(2));
    rig.start(SourceLanguage::koreanInterpreted);

    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("line: 하나님은 선하십니다. (ko\u2192en)"));
    // Deferred work waits until it is run, and its events are fetched separately, because there is
    // no push to return them.
    ASSERT_TRUE(rig.assembler->hasDeferredSession());
    rig.assembler->runDeferred();
    EXPECT_THAT(describe(rig.assembler->drainEvents()), ElementsAre("interpreter: Praise the Lord \u2192en"));

    EXPECT_THAT(describe(rig.feed(50)), ElementsAre("line: 주님을 찬양합니다. (ko\u2192en)"));
    // Nothing has run the second deferred decode, so the stop does it; otherwise the words after
    // the last line would be lost.
    EXPECT_THAT(describe(rig.stop()),
                ElementsAre("line: 감사합니다 (ko\u2192en)", "interpreter: Thank you very much \u2192en"));
    EXPECT_TRUE(
        rig.sessionLog.has("Interpreter's English after the line held no English: its Korean follows the line"));
    EXPECT_TRUE(rig.recognizer->sessions()[1].deferredFinished);
}

TEST(LineAssemblerTest, ADeferredDecodeThatFailsStillCountsItsTime) {
    auto timing = std::make_shared<CaptionTiming>();
    ScriptedUtterance line = says("하나님은 선하십니다.");
    line.defers = true;
    line.deferredError = "The decoder failed.";
    AssemblerRig rig({line}, false, utterances(1));
    rig.timing = timing;
    rig.start(SourceLanguage::koreanInterpreted);
    rig.feed(50);
    // Set after the feed, so the utterance's own decode isn't measured with it. The time between
    // two readings is 250 ms, and it is recorded even though the decode fails.
    rig.tick = 0.25;  // every reading of the clock moves it on by 250 ms
    rig.assembler->runDeferred();
    ASSERT_EQ(timing->utterances().size(), 1u);
    EXPECT_EQ(timing->utterances()[0].rule, "silence");
    EXPECT_EQ(timing->utterances()[0].deferredMs, 250);
    EXPECT_TRUE(rig.sessionLog.has("ERROR: Interpreter's English not decoded: The decoder failed."));
}

// ---- Private audio captures

TEST(LineAssemblerTest, AudioIsSavedOnlyWhenAskedAndOnlyForTheUser) {
    for (bool saves : {false, true}) {
        AssemblerRig rig({ScriptedUtterance{}}, false, utterances(1, 40), nullptr, saves);
        rig.start(SourceLanguage::english);
        rig.feed(70);
        // Together 670 windows, 343,040 samples. The capture needs 320,000, and the 70 windows of
        // the empty utterance alone would be far short of that.
        rig.feed(600);  // past 20 s of input
        const auto capture = rig.temp / "Caches" / "last-input.wav";
        const auto empties = rig.temp / "Caches" / "empty-utterances";
        const auto emptyFile = empties / "20270115-080000-000-en-US-40w.wav";
        EXPECT_EQ(std::filesystem::exists(capture), saves);
        EXPECT_EQ(std::filesystem::exists(emptyFile), saves);
        if (!saves) continue;

        struct stat info {};
        ASSERT_EQ(::stat(capture.c_str(), &info), 0);
        // The permission bits are compared exactly: the files can be read and written by their
        // owner alone, and nobody else can enter the folder.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(empties.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(emptyFile.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const std::string bytes = files::read(capture);
        const auto layout = wav::readLayout(bytes);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->format, 1);
        EXPECT_EQ(layout->channels, 1);
        EXPECT_EQ(layout->rate, 16'000u);
        EXPECT_EQ(layout->bitsPerSample, 16);
        // 320,000 samples of 2 bytes: the input after the first 20 s is left out. The next check
        // shows that the file ends with the audio data.
        EXPECT_EQ(layout->dataSize, 640'000u);
        EXPECT_EQ(bytes.size(), layout->dataOffset + 640'000u);
        EXPECT_TRUE(rig.sessionLog.has("Saved first 20 s of pipeline input to " + capture.string()));
        EXPECT_TRUE(rig.sessionLog.has("Saved empty utterance audio to " + emptyFile.string()));
    }
}

// ---- Skipped input

TEST(LineAssemblerTest, SkippedInputEndsTheUtteranceAndMovesTheClockOn) {
    AssemblerRig rig({says("God is good."), says("Amen.")}, false,
                     ScriptedVoiceDetector::inRuns({{kSpeech, 20}, {kQuiet, 5}, {kSpeech, 20}, {kQuiet, 30}}));
    rig.start(SourceLanguage::english);
    rig.feed(25);
    // The pause of 5 windows wouldn't end the utterance, but the skipped 3 s do, so speech from
    // both sides of the gap doesn't run together in one decode.
    EXPECT_THAT(describe(rig.assembler->skip(48'000)), ElementsAre("line: God is good. (en-US\u2192en)"));
    const auto lines = testing::linesOf(rig.feed(50));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Amen.");
    // 75 windows are 2.4 s and the skipped samples 3 s, so the line ends at 5.4 s. Leaving the gap
    // out would put later lines too early.
    EXPECT_DOUBLE_EQ(lines[0].end, (75 * 512 + 48'000) / 16'000.0);
    EXPECT_THAT(rig.voice->resets(), ElementsAre(0u, 25u));
}

// ---- Outside input

// Recognized text comes from outside: invalid UTF-8, very long lines and lines built to make the
// patterns backtrack go through every route of every spoken language without harm.
TEST(LineAssemblerTest, HostileRecognizedTextTakesEveryRouteWithoutHarm) {
    std::vector<std::string> texts;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(CANTAVO_FIXTURES) + "/hostile-input/text")) {
        texts.push_back(testing::readFile(entry.path()));
    }
    for (const auto& hostile : testing::hostileTexts()) texts.push_back(hostile.text);
    using testing::repeated;
    texts.push_back("\xff\xfe\xc3 \xe1\x84 하나님 \xed\xa0\x80 God is good");
    texts.push_back(repeated("하나님 God is good ", 1'000));
    texts.push_back(repeated("랄", 5'000));
    texts.push_back(repeated("- Why? ", 2'000) + "Amen.");
    // The length of 7 is needed because the literal begins with a null byte, which would end it at
    // once if it were read as a C string.
    texts.push_back(std::string(20'000, ' ') + std::string("\x00\x01 amen", 7));
    for (SourceLanguage source : allSourceLanguages()) {
        std::vector<ScriptedUtterance> rows;
        for (const auto& text : texts) {
            ScriptedUtterance row = says(text);
            // The same text comes in as partial, final, deferred and deferred fallback, so the
            // deferred routes meet it as well as the plain ones.
            row.partials = {text};
            row.defers = true;
            row.deferred = text;
            row.deferredFallback = text;
            rows.push_back(row);
        }
        AssemblerRig rig(rows, true, utterances(static_cast<int>(texts.size())));
        rig.start(source);
        std::vector<LineAssembler::Event> events = rig.feed(static_cast<int>(texts.size()) * 50);
        // The stop can still hand out held lines and deferred words, so its events are checked
        // with the rest.
        for (auto& event : rig.stop()) events.push_back(std::move(event));
        for (const auto& event : events) {
            // Whatever bytes the recognizer gave, every text the stage hands on is valid UTF-8.
            if (auto line = std::get_if<LineAssembler::Line>(&event)) {
                EXPECT_LE(line->text.size(), line->recognized.size() + 1'000);
                EXPECT_TRUE(text::isValidUtf8(line->text) && text::isValidUtf8(line->recognized)) << rawValue(source);
            }
            if (auto partial = std::get_if<LineAssembler::Partial>(&event)) {
                EXPECT_TRUE(text::isValidUtf8(partial->text)) << rawValue(source);
            }
            if (auto words = std::get_if<LineAssembler::Interpreter>(&event)) {
                EXPECT_TRUE(text::isValidUtf8(words->text)) << rawValue(source);
            }
        }
        // Each utterance ends in its one log line, whatever became of it.
        EXPECT_EQ(rig.sessionLog.starting("Utterance 1.6 s, speech 0.6 s: ").size(), texts.size()) << rawValue(source);
    }
}

#if defined(CANTAVO_CHECKS)

// The stage belongs to the queue that first calls it, as the pipeline's recognition queue does: a
// call from any other thread afterwards stops the program.
TEST(LineAssemblerDeathTest, ACallFromAnotherThreadThanTheFirstCallersStopsTheProgram) {
    // Runs the dying statement in a freshly started copy of the test program instead of a plain
    // fork: the queue's thread makes this process multithreaded, and a fork copies just the
    // calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssemblerRig rig({says("God is good.")}, false, utterances(1));
    SerialQueue recognition(queueLabel("recognition"));
    // This first call ties the stage to the queue's thread. The feed runs there too and passes, so
    // the death below comes from the change of thread.
    recognition.sync([&] { rig.start(SourceLanguage::english); });
    EXPECT_THAT(describe(recognition.syncValue([&] { return rig.feed(50); })),
                ElementsAre("line: God is good. (en-US\u2192en)"));
    EXPECT_DEATH(rig.assembler->push(std::vector<float>(512, 0.1f), rig.clock, false),
                 "check failed \\(called off its thread\\): thread_");
}

#endif

}  // namespace
}  // namespace cantavo
