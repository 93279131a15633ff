// Lines that open alike: a next line that begins like the current one must be heard by its own
// words while the current line is young, a jump target that a look-alike is heard as well as needs
// its own words, a line opening like the one before the current line must be in the newest window,
// and a sighting in another song may be confirmed by the line after it.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include "FollowerRig.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

const LyricPair come = en("Come and see me now");
const LyricPair dawn = en("Come and see the dawn");  // opens like `come`, ends otherwise
const LyricPair run = en("Run to the hill");
const LyricPair bow = en("Bow low you all");
const LyricPair sky = en("Big sky far off");
const LyricPair gates = ko("하늘 문을 여시네");
const LyricPair river = ko("강물처럼 흐르네");

TEST(FollowerLookAlikes, AYoungLinesLookAlikeNextLineNeedsItsOwnGramsHeard) {
    const WorshipPlan p = plan({song("Rig", {{"V", {come, dawn, run}}}, {"V"})});
    struct Case {
        double at;
        const char* heard;
        Position after;
    };
    const std::vector<Case> cases = {
        {3, "come and see", {0, 0}},           // nothing of the next line's own heard yet
        {3, "come and see the dawn", {0, 1}},  // "the dawn" is its own
        {7, "come and see", {0, 1}},           // the current line has had its time
        {7, "come and see me now", {0, 0}},    // the rest of the current line is still sung
    };
    for (const Case& c : cases) {
        F follower(p);
        follower.set({0, 0}, 0);
        follower.append(englishWindow(c.at, c.heard));
        follower.step(c.at);
        EXPECT_EQ(follower.position(), c.after) << c.at << " " << c.heard;
    }
}

TEST(FollowerLookAlikes, AJumpTargetHeardNoBetterThanItsLookAlikeNeedsItsOwnWords) {
    const WorshipPlan p = plan({song("Rig", {{"A", {run, bow}}, {"B", {come}}, {"C", {sky}}, {"D", {dawn}}},
                                    {"A", "B", "C", "D"})});
    ASSERT_EQ(F(p).lookAlikes()[0][2], (std::vector<int>{4}));
    struct Case {
        const char* heard;
        std::optional<Position> after;
    };
    const std::vector<Case> cases = {
        // Both heard alike and neither told apart: no jump, although "come" passes the bar.
        {"come and see", Position{0, 0}},
        {"come and see the dawn", Position{0, 4}},
    };
    for (const Case& c : cases) {
        F follower(p);
        follower.set({0, 0}, 0);
        follower.append(englishWindow(10, c.heard));
        follower.step(10);
        EXPECT_EQ(follower.position(), c.after) << c.heard;
    }
    F::Settings noLookAlikes;
    noLookAlikes.lookAlike = -1;
    F follower(p, noLookAlikes);
    follower.set({0, 0}, 0);
    follower.append(englishWindow(10, "come and see"));
    follower.step(10);
    EXPECT_EQ(follower.position(), (Position{0, 2}));
}

TEST(FollowerLookAlikes, ALookAlikeOfTheCurrentLineToldApartMayBeJumpedTo) {
    // Line 3 opens like the current line, which holds 60 % of its opening: no jump target, unless
    // it is a look-alike whose own words ("sing", "song") are heard.
    const LyricPair newSong = en("Come and sing a new song");
    const WorshipPlan p = plan({song("Rig", {{"V", {come, bow, sky, newSong}}}, {"V"})});
    ASSERT_EQ(F(p).lookAlikes()[0][3], (std::vector<int>{0}));
    F::Settings noLookAlikes;
    noLookAlikes.lookAlike = -1;
    struct Case {
        const char* name;
        F::Settings settings;
        const char* heard;
        Position after;
    };
    const std::vector<Case> cases = {
        {"its own words heard", {}, "come and sing a new song", {0, 3}},
        {"look-alikes not told apart", noLookAlikes, "come and sing a new song", {0, 0}},
    };
    for (const Case& c : cases) {
        F follower(p, c.settings);
        follower.set({0, 0}, 0);
        follower.append(englishWindow(10, c.heard));
        follower.step(10);
        EXPECT_EQ(follower.position(), c.after) << c.name;
    }
}

TEST(FollowerLookAlikes, ALineOpeningLikeTheOneBeforeTheCurrentMustBeInTheNewestWindow) {
    // Lines 1 and 4 are the same pair; the follower is on line 2.
    const WorshipPlan p = plan({song("Rig", {{"V", {bow, come, run, sky, come}}}, {"V"})});
    struct Case {
        const char* name;
        bool byOperator;
        std::vector<HeardWindow> heard;
        Position after;
    };
    const std::vector<Case> cases = {
        {"in the newest window", false, {englishWindow(10, "come and see me now")}, {0, 4}},
        {"not in the newest window", false,
         {englishWindow(9, "come and see me now"), englishWindow(10, "oh oh")}, {0, 2}},
        {"the operator placed the line", true, {englishWindow(10, "come and see me now")}, {0, 2}},
    };
    for (const Case& c : cases) {
        F follower(p);
        if (c.byOperator) {
            follower.set({0, 2}, 1);
        } else {
            follower.append(englishWindow(1, "run to the hill"));
            follower.step(1);
            ASSERT_EQ(follower.position(), (Position{0, 2}));
        }
        for (const HeardWindow& w : c.heard) follower.append(w);
        follower.step(10);
        EXPECT_EQ(follower.position(), c.after) << c.name;
    }
}

TEST(FollowerLookAlikes, ASightingIsConfirmedByTheLineAfterIt) {
    const WorshipPlan p = plan({song("One", {{"V", {come, run}}}, {"V"}), song("Two", {{"V", {gates, river}}}, {"V"})});
    struct Case {
        const char* newer;
        Position after;
    };
    const std::vector<Case> cases = {
        {"강물처럼", {1, 1}},  // half the next line's head
        {"강물처", {0, 0}},    // a third
    };
    for (const Case& c : cases) {
        F follower(p);
        follower.set({0, 0}, 0);
        follower.append(window(10, "하늘문을여시"));
        follower.step(10);
        follower.append(window(11, c.newer));
        follower.step(11);
        EXPECT_EQ(follower.position(), c.after) << c.newer;
        if (c.after.song == 1) {
            EXPECT_EQ(follower.lastReason(), Reason::jump(5.0 / 6.0 - 0.2));
            EXPECT_EQ(follower.takeHoldEvents(),
                      (std::vector<HoldEvent>{Held{{1, 0}, 5.0 / 6.0 - 0.2}, Taken{{1, 1}, 1.0}}));
        }
    }
}

TEST(FollowerLookAlikes, ASectionSungAgainCanBeJudgedOnTheNewestWindow) {
    // The chorus twice; the follower is on the last line when the chorus starts once more.
    const WorshipPlan p = plan({song("Rig", {{"C", {come, run, bow}}}, {"C", "C"})});
    F::Settings again;
    again.sectionAgain = true;
    struct Case {
        const char* name;
        F::Settings settings;
        Position after;
    };
    const std::vector<Case> cases = {
        {"on the recent windows the last line is still heard", {}, {0, 5}},
        {"on the newest window it is not", again, {0, 3}},
    };
    for (const Case& c : cases) {
        F follower(p, c.settings);
        follower.set({0, 5}, 0);
        follower.append(englishWindow(10, "bow low you all"));
        follower.append(englishWindow(12, "come and see me now"));
        follower.step(12);
        EXPECT_EQ(follower.position(), c.after) << c.name;
    }
}

}  // namespace
}  // namespace cantavo
