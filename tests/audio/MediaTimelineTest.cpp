#include "audio/MediaTimeline.h"

#include <gtest/gtest.h>

#include "audio/PlayerMotion.h"

namespace cantavo {
namespace {

using Anchor = MediaTimeline::Anchor;
using Map = MediaTimeline::Map;

TEST(MediaTimeline, MediaTimeOfASessionTime) {
    struct Case {
        std::vector<Anchor> anchors;
        double at;
        double media;
    };
    const std::vector<Anchor> seek{{0, 60}, {10, 200}};  // played from 60 s, then jumped ahead
    const std::vector<Anchor> back{{0, 100}, {10, 30}};  // jumped back
    // clang-format off
    const Case cases[] = {
        {{}, 12.5, 12.5},
        {{}, -1, -1},
        {{{0, 60}}, 0, 60},
        {{{0, 60}}, 5, 65},
        {{{5, 60}}, 2, 60},  // before every anchor: the first one, never negative
        {seek, 4, 64},
        {seek, 9.999, 69.999},
        {seek, 10, 200},
        {seek, 15, 205},
        {{{0, 60}, {10, 65}}, 9, 65},  // capped at the following anchor's media time
        {{{0, 60}, {10, 65}}, 4, 64},
        {back, 5, 105},                // the next anchor lies earlier in the media: no cap
        {back, 12, 32},
        {{{0, 0}, {3, 3}, {6, 10}}, 4, 4},
        {{{0, 0}, {3, 3}, {3, 50}}, 3, 50},  // the last anchor at or before the time
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Map{c.anchors}.media(c.at), c.media) << "at " << c.at;
    }
}

struct Line {
    double start;
    double end;
    std::string text;
    bool operator==(const Line&) const = default;
};

TEST(MediaTimeline, LinesMoveToMediaTime) {
    Map none;
    std::vector<Line> lines{{1, 3, "a"}, {5, 4, "b"}};
    EXPECT_EQ(none.lines(lines), lines);
    EXPECT_TRUE((Map{{{0, 60}}}.lines(std::vector<Line>{}).empty()));

    Map seek{{{0, 60}, {10, 200}}};
    auto moved = seek.lines(std::vector<Line>{
        {1, 3, "plain"},             // 61 .. 63
        {8, 12, "across the jump"},  // 68 .. 202: more than 4 + 0.25 s: start + 4
        {9, 9.5, "capped"},          // 69 .. 69.5
        {12, 11, "reversed"},        // 202 .. 201: end before start: start + 0
    });
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], (Line{61, 63, "plain"}));
    EXPECT_EQ(moved[1], (Line{68, 72, "across the jump"}));
    EXPECT_EQ(moved[2], (Line{69, 69.5, "capped"}));
    EXPECT_EQ(moved[3], (Line{202, 202, "reversed"}));

    // Within 0.25 s of the line's own length the mapped end is kept.
    Map close{{{0, 0}, {2, 2.2}}};
    EXPECT_EQ(close.lines(std::vector<Line>{{1, 3, "x"}})[0], (Line{1, 3.2, "x"}));
}

TEST(MediaTimeline, MarksPairPushedAudioWithMediaTime) {
    MediaTimeline timeline;
    timeline.reset({{0, 30}});
    timeline.addPushed(16000 * 4);
    timeline.mark(90);
    timeline.addPushed(8000);
    EXPECT_EQ(timeline.pushedSamples(), 16000 * 4 + 8000);
    EXPECT_EQ(timeline.map(), (Map{{{0, 30}, {4, 90}}}));
    EXPECT_DOUBLE_EQ(timeline.map().media(4.5), 90.5);
    timeline.reset();
    EXPECT_EQ(timeline.pushedSamples(), 0);
    EXPECT_TRUE(timeline.map().anchors.empty());
}

TEST(PlayerMotion, StampsOnlyAMove) {
    PlayerMotion motion;
    Date t0 = Date(std::chrono::seconds(1000));
    EXPECT_EQ(motion.movedAt(), std::nullopt);
    motion.note(10, t0);
    EXPECT_EQ(motion.movedAt(), t0);
    motion.note(10, t0 + std::chrono::seconds(5));  // the same position: not a move
    EXPECT_EQ(motion.movedAt(), t0);
    EXPECT_FALSE(motion.movedWithin(Seconds(3), t0 + std::chrono::seconds(5)));
    motion.note(11, t0 + std::chrono::seconds(6));
    EXPECT_EQ(motion.movedAt(), t0 + std::chrono::seconds(6));
    EXPECT_TRUE(motion.movedWithin(Seconds(3), t0 + std::chrono::seconds(7)));
    motion.reset();
    EXPECT_EQ(motion.position(), std::nullopt);
    EXPECT_EQ(motion.movedAt(), std::nullopt);
}

}  // namespace
}  // namespace cantavo
