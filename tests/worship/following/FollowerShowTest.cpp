// What the displays show after a step: the sung line, the line ahead of it, or nothing during a
// long silence or talk; and the flags the controller reads: singing now, singing on no slide.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include "FollowerRig.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

const LyricPair come = en("Come and see me now");
const LyricPair run = en("Run to the hill");
const LyricPair bow = en("Bow low you all");
// Eleven words: long. Its tail is "You all day long".
const LyricPair lift = en("We lift our hands and sing to You all day long");
const std::string sermon = "오늘 말씀은 요한복음 삼장 십육절 말씀입니다 함께";  // talk: 21 syllables

// Steps every half second from `from` to `to`, both included.
void stepThrough(F& follower, double from, double to) {
    for (double t = from; t <= to + 1e-9; t += 0.5) follower.step(t);
}

TEST(FollowerShow, AShortLineRunsAheadAtOnceButNotPastTheSongsEnd) {
    F follower(plan({song("Rig", {{"V", {come, run, bow}}}, {"V"})}));
    follower.append(englishWindow(3, "come and see me now"));
    EXPECT_EQ(follower.step(3), (Position{0, 1}));
    EXPECT_EQ(follower.position(), (Position{0, 0}));
    EXPECT_TRUE(follower.ahead());
    EXPECT_EQ(follower.aheadAt(), 3);
    follower.append(englishWindow(9, "bow low you all"));
    EXPECT_EQ(follower.step(9), (Position{0, 2}));  // the last line: nothing further ahead
    EXPECT_EQ(follower.position(), (Position{0, 2}));
}

TEST(FollowerShow, ALongLineRunsAheadOnceItsEndingIsHeardAndComesBackOnItsOpening) {
    F follower(plan({song("Rig", {{"V", {lift, come}}}, {"V"})}));
    ASSERT_TRUE(follower.tails()[0][0]);
    follower.append(englishWindow(3, "we lift our hands and sing"));
    EXPECT_EQ(follower.step(3), (Position{0, 0}));
    // Six of the tail's ten triples.
    follower.append(englishWindow(4, "to you all day"));
    EXPECT_EQ(follower.step(4), (Position{0, 0}));
    // The two newest windows since the line was reached hold the whole tail.
    follower.append(englishWindow(5, "all day long"));
    EXPECT_EQ(follower.step(5), (Position{0, 1}));
    EXPECT_EQ(follower.aheadAt(), 5);
    follower.step(5.5);
    EXPECT_EQ(follower.shown(), (Position{0, 1}));
    // The opening again, in a window decoded after the display ran ahead: back, for good on this line.
    follower.append(englishWindow(6, "we lift our hands"));
    EXPECT_EQ(follower.step(6), (Position{0, 0}));
    EXPECT_TRUE(follower.returned());
    follower.append(englishWindow(7, "and sing to you all day long"));
    follower.append(englishWindow(8, "to you all day long"));
    EXPECT_EQ(follower.step(8), (Position{0, 0}));
    EXPECT_EQ(follower.position(), (Position{0, 0}));
}

TEST(FollowerShow, TheNewestWindowsCountEvenWhenTheirDecodeIsPoor) {
    struct Case {
        const char* name;
        float newest;  // the log probability of the two newest windows' English
        bool ahead;
    };
    const std::vector<Case> cases = {
        {"sure decodes", -0.3f, true},
        // The older window that heard the ending is not taken in their place.
        {"poor decodes", -1.5f, false},
    };
    for (const Case& c : cases) {
        F follower(plan({song("Rig", {{"V", {lift, come}}}, {"V"})}));
        follower.append(englishWindow(3, "we lift our hands and sing"));
        follower.step(3);
        follower.append(englishWindow(4, "to you all day long"));
        follower.append(englishWindow(5, "to you all day long", c.newest));
        follower.append(englishWindow(6, "to you all day long", c.newest));
        follower.step(6);
        EXPECT_EQ(follower.ahead(), c.ahead) << c.name;
    }
}

TEST(FollowerShow, ALongLineWithoutAUsableTailNeverRunsAhead) {
    const LyricPair holy = en("Holy holy holy Lord we praise You holy holy holy Lord");
    F follower(plan({song("Rig", {{"V", {holy, come}}}, {"V"})}));
    ASSERT_FALSE(follower.tails()[0][0]);
    follower.append(englishWindow(3, "holy holy holy lord we praise you holy holy holy lord"));
    for (double t = 3; t <= 6; t += 0.5) EXPECT_EQ(follower.step(t), (Position{0, 0})) << t;
}

TEST(FollowerShow, RestsAfterFortyFiveSecondsWithoutTheSongAndWakesWhenItIsSung) {
    F follower(plan({song("Rig", {{"V", {come, run}}}, {"V"})}));
    follower.append(englishWindow(3, "come and see me now"));
    stepThrough(follower, 3, 53);
    // The window was last heard at 8, when it stopped being recent.
    EXPECT_EQ(follower.lastSung(), 8);
    EXPECT_FALSE(follower.resting());
    EXPECT_EQ(follower.step(53.5), std::nullopt);
    EXPECT_TRUE(follower.resting());
    EXPECT_FALSE(follower.restingOnTalk());
    stepThrough(follower, 54, 60);
    EXPECT_EQ(follower.shown(), std::nullopt);
    // Half a head is singing.
    follower.append(englishWindow(60.5, "come and"));
    EXPECT_EQ(follower.step(60.5), (Position{0, 1}));
    EXPECT_TRUE(follower.singingNow());
    EXPECT_EQ(follower.lastSung(), 60.5);
}

TEST(FollowerShow, EightSecondsOfTalkAfterTheSongMakeItRestUntilTheSongIsSung) {
    F follower(plan({song("Rig", {{"V", {come, run}}}, {"V"})}));
    follower.append(englishWindow(3, "come and see me now"));
    stepThrough(follower, 3, 9.5);
    ASSERT_EQ(follower.lastSung(), 8);
    for (double t = 10; t <= 18; t += 1) {
        follower.append(window(t, sermon));
        follower.step(t);
        EXPECT_EQ(follower.talkFrom(), 10) << t;
        EXPECT_EQ(follower.talkLast(), t) << t;
        // Eight seconds of talk, ten since the song was sung.
        EXPECT_EQ(follower.resting(), t >= 18) << t;
        EXPECT_EQ(follower.restingOnTalk(), t >= 18) << t;
        follower.step(t + 0.5);
    }
    // The rest outlasts the talk.
    stepThrough(follower, 19, 30);
    EXPECT_TRUE(follower.restingOnTalk());
    EXPECT_EQ(follower.talkFrom(), std::nullopt);  // quiet for more than six seconds
    follower.append(englishWindow(30.5, "run to the hill"));
    EXPECT_EQ(follower.step(30.5), (Position{0, 1}));
    EXPECT_FALSE(follower.restingOnTalk());
}

TEST(FollowerShow, TalkStretchesEndOnASungLineOrALongQuiet) {
    struct Case {
        const char* name;
        double gapFrom, gapTo;              // no talk between these
        std::optional<std::string> sungInGap;  // heard just after the gap begins
        bool rests;                          // by 22
    };
    const std::vector<Case> cases = {
        {"talk resumed after six seconds goes on", 14, 20, std::nullopt, true},
        {"a longer pause starts a new stretch", 14, 20.5, std::nullopt, false},
        {"a line of the plan heard ends the stretch", 14, 15, std::string("runtothehill"), false},
    };
    for (const Case& c : cases) {
        F follower(plan({song("Rig", {{"V", {come}}}, {"V"}), song("Other", {{"V", {run}}}, {"V"})}));
        follower.append(englishWindow(0.5, "come and see me now"));
        stepThrough(follower, 0.5, 7.5);
        for (double t = 8; t <= 22; t += 0.5) {
            if (t <= c.gapFrom || t >= c.gapTo) {
                follower.append(window(t, sermon));
            } else if (c.sungInGap && t == c.gapFrom + 0.5) {
                follower.append(englishWindow(t, *c.sungInGap));
            }
            follower.step(t);
        }
        EXPECT_EQ(follower.position(), (Position{0, 0})) << c.name;
        EXPECT_EQ(follower.restingOnTalk(), c.rests) << c.name;
    }
}

TEST(FollowerShow, SingingOnNoSlideIsUnlistedAfterTenSeconds) {
    const std::string unknown = "새로운 노래로 주께 찬양해";  // eleven syllables of no planned line
    F follower(plan({song("Rig", {{"V", {come, run}}}, {"V"})}));
    for (double t = 1; t <= 11; t += 0.5) {
        if (t == static_cast<int>(t)) follower.append(window(t, unknown));
        follower.step(t);
        EXPECT_EQ(follower.unlistedSince(), 1) << t;
        EXPECT_EQ(follower.unlisted(), t >= 11) << t;
    }
    // A planned line brings it back.
    follower.append(englishWindow(11.5, "come and"));
    follower.step(11.5);
    EXPECT_FALSE(follower.unlisted());
    EXPECT_EQ(follower.unlistedSince(), std::nullopt);
    // Too little heard text clears it as well.
    F quiet(plan({song("Rig", {{"V", {come, run}}}, {"V"})}));
    for (double t = 1; t <= 11; t += 1) {
        quiet.append(window(t, unknown));
        quiet.step(t);
    }
    ASSERT_TRUE(quiet.unlisted());
    quiet.step(16.5);  // the last window is no longer recent
    EXPECT_FALSE(quiet.unlisted());
    // With an empty plan any singing heard well enough is unlisted.
    F empty(plan({}));
    for (double t = 1; t <= 11; t += 1) {
        empty.append(englishWindow(t, "we sing a song nobody planned"));
        empty.step(t);
    }
    EXPECT_TRUE(empty.unlisted());
    EXPECT_EQ(empty.shown(), std::nullopt);
}

TEST(FollowerShow, TheOperatorsLineStaysShownUntilTheFollowerMovesByItself) {
    F follower(plan({song("Rig", {{"V", {come, run, bow}}}, {"V"})}));
    follower.set({0, 0}, 0);
    follower.append(englishWindow(1, "come and see me now"));
    for (double t = 1; t <= 4; t += 0.5) EXPECT_EQ(follower.step(t), (Position{0, 0})) << t;
    follower.append(englishWindow(4.5, "run to the hill"));
    EXPECT_EQ(follower.step(4.5), (Position{0, 2}));
    EXPECT_EQ(follower.position(), (Position{0, 1}));
    EXPECT_FALSE(follower.heldBack());
}

}  // namespace
}  // namespace cantavo
