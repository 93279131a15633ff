// The speaker timeline over scripted diarizer segments, and the speaker separation that gives each
// run its timeline.
#include <gtest/gtest.h>

#include "core/MainExecutor.h"
#include "engines/SpeakerSeparation.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Segment = SpeakerTimeline::Segment;
using Voice = SpeakerJudge::Voice;
using Segments = std::vector<Segment>;

// A timeline whose diarizer answers the given segments, after `seconds` of audio heard.
std::shared_ptr<SpeakerTimeline> heardFor(Segments segments, double seconds) {
    // The diarizer here ignores the audio and returns its captured segments each time. Only the
    // length of the audio matters: the samples are zeros, and 10 s become 160,000 of them.
    auto timeline = std::make_shared<SpeakerTimeline>([segments](const std::vector<float>&) { return segments; });
    timeline->heard(std::vector<float>(static_cast<std::size_t>(seconds * 16000)));
    return timeline;
}

TEST(SpeakerTimeline, IgnoresWhatTheDiarizerHasNotSettled) {
    auto timeline = heardFor({{0, 10, 0}}, 10);
    // All 10 s were heard, but only speech up to 8.96 s counts as settled. From 5 s that leaves
    // 3.96 s, which the summary rounds to 4 s.
    timeline->learn(5, 10, {}, false);
    EXPECT_EQ(timeline->position(), 10.0);
    EXPECT_EQ(timeline->summary(),
              "speakers: speaker 0 4 s (0 s English); interpreter not known; lines: 0 preacher, 0 interpreter, 0 "
              "unsure, 0 before ready");
    auto turns = timeline->turns(5, 10);
    ASSERT_TRUE(turns.has_value());
    EXPECT_EQ(*turns, (Segments{{5, 10, 0}}));  // counted to 8.96 s, stretched to the span
    // This span begins after the settled part, so there is nothing to cut and no answer, rather
    // than an empty list.
    EXPECT_EQ(timeline->turns(9, 10), std::nullopt);
}

// The first list holds each speaker's seconds of speech, the second their seconds of English, and
// the result names the interpreter first and the preacher second. The refusals are, in order: 4 s
// of English is under five, both speakers have English, 9 s of speech is under ten, and no English
// is known. In the last case speaker 0 leads speaker 2 in English by 15 s to 10 s, and speaker 1
// talks longest.
TEST(SpeakerTimeline, RolesNeedTenSecondsEachAndFiveInTheInterpretersLanguage) {
    EXPECT_EQ(SpeakerTimeline::roles({{0, 30}, {1, 30}}, {{0, 12}}), (SpeakerTimeline::Roles{0, 1}));
    EXPECT_EQ(SpeakerTimeline::roles({{0, 30}, {1, 30}}, {{0, 4}}), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::roles({{0, 30}, {1, 30}}, {{0, 12}, {1, 12}}), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::roles({{0, 30}, {1, 9}}, {{0, 12}}), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::roles({{0, 30}, {1, 30}}, {}), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::roles({{0, 20}, {1, 40}, {2, 10}}, {{0, 15}, {2, 10}}), (SpeakerTimeline::Roles{0, 1}));
}

// The arguments are seconds of speech by speaker, the length of the span and the roles. With 1.7 s
// of 2.0 s the interpreter has 85 percent and gets the span; with 1.5 s it is 75 percent and
// undecided. Speaker 2 has no role but still counts in the total, so 1.8 s gives the preacher 90
// percent. A lone voice is not enough if it fills too little: 0.6 s settles a span of 1 s but not
// one of 2 s.
TEST(SpeakerTimeline, DecidesASpanByEightyPercentOfItsSpeech) {
    const SpeakerTimeline::Roles roles{1, 0};
    EXPECT_EQ(SpeakerTimeline::decide({{1, 0.6}}, 1.0, roles), Voice::interpreter);
    EXPECT_EQ(SpeakerTimeline::decide({{1, 0.6}}, 2.0, roles), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::decide({{1, 1.7}, {0, 0.3}}, 2.0, roles), Voice::interpreter);
    EXPECT_EQ(SpeakerTimeline::decide({{1, 1.5}, {0, 0.5}}, 2.0, roles), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::decide({{0, 1.8}, {2, 0.2}}, 2.0, roles), Voice::preacher);
}

TEST(SpeakerTimeline, CutsTurns) {
    struct Case {
        const char* name;
        Segments segments;
        // The turns returned fill this span from end to end without a gap. A lone segment from 1
        // to 1.5 s, asked for over 0 to 3 s, therefore becomes one turn from 0 to 3 s.
        double from, to;
        // Where one turn follows another after a silence, the border lies midway: 2 s and 2.5 s
        // give 2.25 s. Where speakers overlap, the border is the start of the newcomer, so speaker
        // 1 takes over at 2 s although speaker 0 goes on to 10 s. No value means that no segment
        // lies in the span.
        std::optional<Segments> turns;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"a short turn is absorbed and the neighbours join", {{0, 4, 0}, {4, 4.5, 1}, {4.5, 9, 0}}, 0, 9, Segments{{0, 9, 0}}},
        {"absorbed by the longer neighbour", {{0, 3, 0}, {3, 3.8, 1}, {3.8, 8.8, 2}}, 0, 8.8, Segments{{0, 3, 0}, {3, 8.8, 2}}},
        {"by the one before when equal", {{0, 3, 0}, {3, 3.8, 1}, {3.8, 6.8, 2}}, 0, 6.8, Segments{{0, 3.8, 0}, {3.8, 6.8, 2}}},
        {"a silent gap of one speaker", {{0, 2, 0}, {3, 5, 0}}, 0, 5, Segments{{0, 5, 0}}},
        {"cut where another begins", {{0, 10, 0}, {2, 3, 1}, {4, 5, 1}}, 0, 10, Segments{{0, 2, 0}, {2, 10, 1}}},
        {"a single short turn", {{1, 1.5, 0}}, 0, 3, Segments{{0, 3, 0}}},
        {"nothing in the span", {{0, 1, 0}}, 2, 3, std::nullopt},
        {"midpoints between turns", {{0, 2, 0}, {2.5, 5, 1}}, 0, 5, Segments{{0, 2.25, 0}, {2.25, 5, 1}}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(SpeakerTimeline::turns(c.segments, c.from, c.to, 100), c.turns) << c.name;
}

// A turn is clean when no other speaker overlaps it beyond a small margin and the diarizer has
// settled it to its end. Speaker 1 begins at 3.9 s, so a turn ending at 5 s has 1.1 s of overlap
// and fails. Without segments there is nobody to overlap, and the turn is clean.
TEST(SpeakerTimeline, CleanTurnsAndLanguageNotes) {
    const Segments segments{{0, 4, 0}, {3.9, 6, 1}};
    EXPECT_TRUE(SpeakerTimeline::isClean({0, 4, 0}, segments, 10));  // 0.1 s of overlap is within the margin
    EXPECT_FALSE(SpeakerTimeline::isClean({0, 5, 0}, segments, 10));
    EXPECT_FALSE(SpeakerTimeline::isClean({0, 4, 0}, segments, 3.7));  // not settled
    EXPECT_TRUE(SpeakerTimeline::isClean({0, 4, 0}, {}, 10));

    using Notes = std::vector<bool>;
    // The two sides are not judged alike. Four true notes out of five are enough for the
    // interpreter, but four false out of five leave it open, and the preacher needs the five out
    // of six below.
    EXPECT_EQ(SpeakerTimeline::language(Notes{true, true, true, true, false}), Voice::interpreter);
    EXPECT_EQ(SpeakerTimeline::language(Notes{true, true, true, false}), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::language(Notes{false, false, false, false, true}), std::nullopt);
    EXPECT_EQ(SpeakerTimeline::language(Notes{false, false, false, false, false, true}), Voice::preacher);
    EXPECT_EQ(SpeakerTimeline::language(Notes{false, false}), std::nullopt);
    // No segments are given, so speaker 3 is known only by the number passed to record.
    auto timeline = heardFor({}, 1);
    for (bool korean : {true, false, false, false, false, false, false}) timeline->record(3, korean);
    EXPECT_EQ(timeline->language(3), Voice::preacher);  // the seventh note dropped the first
}

TEST(SpeakerTimeline, SummaryNamesTheSpeakersAndTheInterpreter) {
    // Hearing 620 s rather than 610 s puts the end of the last segment well inside the settled
    // part, so all of speaker 1's 298 s count.
    auto timeline = heardFor({{0, 312, 0}, {312, 610, 1}}, 620);
    timeline->learn(0, 312, {}, false);
    timeline->learn(312, 323, {}, false);
    // Only this part is learned as English: 610 less 323 gives the 287 s in the summary. The 11 s
    // before it add to speaker 1's speech but not to the English.
    timeline->learn(323, 610, {}, true);
    // Asking for the voice also counts a line, which is the one interpreter line in the summary.
    // The call therefore has to come before the summary is read.
    EXPECT_EQ(timeline->voice(312, 330, {}), Voice::interpreter);
    EXPECT_EQ(timeline->summary(),
              "speakers: speaker 0 312 s (0 s English), speaker 1 298 s (287 s English); interpreter speaker 1; "
              "lines: 0 preacher, 1 interpreter, 0 unsure, 0 before ready");
}

// ---- Speaker separation

class Separation : public ::testing::Test {
protected:
    // The order of the members matters. The log uses the executor's clock and the folder, and the
    // loader below uses the counters, so they are built before what depends on them and destroyed
    // after it.
    ManualExecutor executor;
    testing::TempFolder temp;
    SessionLog sessionLog{temp.path() / "Logs", [this] { return executor.date(); }};
    int loads = 0;
    bool fails = false;

    SpeakerSeparation separation{executor,
                                 [this]() -> Task<SpeakerTimeline::Maker> {
                                     // The count goes up when a load starts, before the wait, so a
                                     // load still under way is counted too.
                                     ++loads;
                                     co_await sleepFor(Seconds(5));
                                     // The flag is read when the five seconds are over, so it has
                                     // to be set before the load ends.
                                     if (fails) throw Error("The diarizer is not on this computer");
                                     // The load yields a maker and not a timeline, which lets
                                     // later runs get a timeline of their own without loading
                                     // again.
                                     co_return [] { return heardFor({}, 0); };
                                 },
                                 DiagnosticLog("engines", sessionLog)};
};

TEST_F(Separation, ARunStartedWhileTheDiarizerLoadsGetsItsTimelineWhenTheLoadEnds) {
    separation.beginRun(true);
    separation.beginRun(true);  // one load at a time
    executor.advance(Seconds(4));
    EXPECT_EQ(separation.timeline(), nullptr);
    executor.advance(Seconds(1));
    EXPECT_NE(separation.timeline(), nullptr);
    EXPECT_EQ(loads, 1);
    // Holding the first timeline keeps its address in use, so the comparison below cannot be
    // fooled by a new object at the same place.
    auto first = separation.timeline();
    separation.beginRun(true);  // loaded: a fresh timeline at once
    EXPECT_NE(separation.timeline(), first);
    separation.beginRun(false);
    EXPECT_EQ(separation.timeline(), nullptr);
    EXPECT_EQ(loads, 1);
}

TEST_F(Separation, ARunWithoutSeparationDuringTheLoadKeepsTheMakerButNoTimeline) {
    separation.beginRun(true);
    executor.advance(Seconds(1));
    // Turning separation off at 1 s does not stop the load, which ends at 5 s. Its end must not
    // give a timeline to a run that did not ask for one.
    separation.beginRun(false);
    executor.advance(Seconds(5));
    EXPECT_EQ(separation.timeline(), nullptr);
    separation.beginRun(true);
    // The clock has not moved since the run began, so this timeline can only come from the maker
    // that was kept.
    EXPECT_NE(separation.timeline(), nullptr);
    EXPECT_EQ(loads, 1);
    sessionLog.waitUntilIdle();
    // The first 15 characters of the line are left out of the comparison, and substr throws if the
    // line is shorter than that.
    EXPECT_EQ(sessionLog.heldLines().back().substr(15), "Speaker separation ready: lines are split by voice");
}

TEST_F(Separation, AFailedLoadIsLoggedAndTheNextRunTriesAgain) {
    fails = true;
    separation.beginRun(true);
    executor.advance(Seconds(5));
    EXPECT_EQ(separation.timeline(), nullptr);
    EXPECT_EQ(sessionLog.heldLines().back().substr(15),
              "ERROR: Speaker separation unavailable, lines are told apart by language: The diarizer is not on this "
              "computer");
    fails = false;
    // A failure must not be remembered as a finished load: this run starts a second one, and the
    // count of two shows it.
    separation.beginRun(true);
    executor.advance(Seconds(5));
    EXPECT_NE(separation.timeline(), nullptr);
    EXPECT_EQ(loads, 2);
}

}  // namespace
}  // namespace cantavo
