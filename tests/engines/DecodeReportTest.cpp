/*
 * Builds decode reports from hand-made segments and checks the three things derived from them: the
 * totals, the one-line summary text and the Korean share. The constructor fills in the language,
 * span and coverage. The optional parts (head, overran, detected, englishFrom) start empty and are
 * assigned afterwards, so each case sets just what it needs before calling summary() or
 * koreanShare().
 */
#include "engines/DecodeReport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cantavo {
namespace {

struct Segment {
    float start;
    float end;
};

TEST(DecodeReportTest, FromSegments) {
    // The first two segments overlap from 1.5 to 2.0 s, and the third ends before it starts.
    const std::vector<Segment> segments = {{0.4f, 2.0f}, {1.5f, 3.0f}, {3.5f, 3.2f}};
    const DecodeReport report("ko", segments, -0.42f);
    EXPECT_EQ(report.segments, 3);
    EXPECT_FLOAT_EQ(report.first, 0.4f);
    EXPECT_FLOAT_EQ(report.last, 3.2f);
    EXPECT_FLOAT_EQ(report.covered, 1.6f + 1.5f);  // overlaps add up; a backward segment adds 0
    EXPECT_TRUE(report.detected.empty());
    EXPECT_EQ(report.englishFrom, std::nullopt);
    EXPECT_EQ(report.head, std::nullopt);
    EXPECT_EQ(report.overran, std::nullopt);
}

TEST(DecodeReportTest, Summary) {
    struct Case {
        DecodeReport report;
        std::string summary;
    };
    const std::vector<Segment> none;
    const std::vector<Segment> one = {{0.0f, 2.96f}};
    // Covers 1.7 s + 2.0 s, printed as 3.7 s, with every optional part of the summary set below.
    DecodeReport everything("ko", std::vector<Segment>{{0.2f, 1.9f}, {2.0f, 4.0f}}, -0.251f);
    everything.overran = 4.5f;
    everything.detected = {{"en", 0.04f, 0.93f}, {"", 0.5f, 0.5f}};
    everything.head = DecodeReport::Head{1.5f, 0.91f, 0.05f, true};
    everything.englishFrom = 3.0f;
    // Differs from the head in the full case by its last flag, which turns "Korean" into "not
    // kept".
    DecodeReport notKept = DecodeReport("en", one, -1.0f);
    notKept.head = DecodeReport::Head{1.5f, 0.91f, 0.05f, false};
    // clang-format off
    const std::vector<Case> cases = {
        {DecodeReport("ko", none, -0.5f), "decoded ko, 0 segments 0.0\u20130.0 s (0.0 s), logprob -0.50"},
        {DecodeReport("", one, -0.2f), "decoded ?, 1 segment 0.0\u20133.0 s (3.0 s), logprob -0.20"},
        {notKept, "decoded en, 1 segment 0.0\u20133.0 s (3.0 s), logprob -1.00; first 1.5 s (ko 0.91, en 0.05) not kept"},
        {everything,
         "decoded ko, 2 segments 0.2\u20134.0 s (3.7 s), logprob -0.25; retry ran to 4.5 s, greedy kept; from the end: "
         "en (ko 0.04, en 0.93), ? (ko 0.50, en 0.50); first 1.5 s (ko 0.91, en 0.05) Korean; English from 3.0 s"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.report.summary(), c.summary);
}

TEST(DecodeReportTest, KoreanShare) {
    const std::vector<Segment> toFour = {{0.0f, 4.0f}};
    DecodeReport report("ko", toFour, 0);
    EXPECT_EQ(report.koreanShare(), 1.0);
    report.englishFrom = 3.0f;
    // English from 3.0 s of 4 s leaves 3/4. Starts past the end or before zero clamp to 1 and 0.
    EXPECT_DOUBLE_EQ(report.koreanShare(), 0.75);
    report.englishFrom = 5.0f;
    EXPECT_EQ(report.koreanShare(), 1.0);
    report.englishFrom = -1.0f;
    EXPECT_EQ(report.koreanShare(), 0.0);
    DecodeReport empty("ko", std::vector<Segment>{}, 0);
    empty.englishFrom = 1.0f;
    EXPECT_EQ(empty.koreanShare(), 1.0);
}

}  // namespace
}  // namespace cantavo
