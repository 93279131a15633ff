// What the follower makes of windows (which count, which are talk, whether any line is heard), of
// the operator's own moves and of a song inserted into the plan.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include "FollowerRig.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

const LyricPair come = en("Come and see me now");
const LyricPair run = en("Run to the hill");
const LyricPair gates = ko("하늘 문을 여시네");
const LyricPair river = ko("강물처럼 흐르네");

// The second argument of heard() sets the bar: with 3, a Korean window needs 7 syllables (more
// than 2 x 3) and an English one needs 4 words. Seven syllables give 6 pairs; "alltheearthsings"
// has 16 letters and so 14 triples.
TEST(FollowerWindows, LongerWindowsNeedMoreThanTwiceAsManySyllablesOrMoreWords) {
    const F follower(plan({}));
    struct Case {
        HeardWindow heard;
        std::size_t korean, english;
    };
    const std::vector<Case> cases = {
        {window(1, "하늘문을여시"), 0, 0},        // 6 syllables
        {window(1, "하늘문을 여시네"), 6, 0},     // 7
        {englishWindow(1, "all the earth"), 0, 0},  // 3 words
        {englishWindow(1, "all the earth sings"), 0, 14},
        {englishWindow(1, "all\tthe earth sings"), 0, 0},  // words are parted by spaces only here
    };
    for (const Case& c : cases) {
        const Head heard = follower.heard({c.heard}, 3);
        EXPECT_EQ(heard.korean.size(), c.korean) << c.heard.korean << c.heard.english;
        EXPECT_EQ(heard.english.size(), c.english) << c.heard.korean << c.heard.english;
    }
    // With nothing longer asked for, one syllable or one word counts; pairs run across windows.
    EXPECT_EQ(follower.heard({window(1, "하"), window(2, "늘")}, 0).korean, F::grams(U"하늘", 2));
    // The bar on the decode's log probability holds even when no length is asked for.
    EXPECT_EQ(follower.heard({window(1, "하늘", "", -2.0f)}, 0), Head());
}

// Talk needs 16 Korean syllables or 8 English words, and the cases sit on both sides of each
// bound. Length is not enough: varied text, a good enough decode and no match with a planned line
// are needed too.
TEST(FollowerWindows, TalkIsSubstantialTextThatMatchesNoLine) {
    const F follower(plan({song("Gates", {{"V", {gates, come}}}, {"V"})}));
    const std::string sermon = "오늘 말씀은 요한복음 삼장 십육절 말씀입니다 함께";  // 21 syllables
    struct Case {
        const char* name;
        HeardWindow heard;
        bool talk;
    };
    // The ten repeats make 20 syllables, over the bound of 16, so it is the repetition that fails
    // them. The added "하늘 문을" gives 3 of the 6 pairs of `gates`, which is already a match. Words
    // are parted by any white space here, while heard() parts them at spaces alone.
    const std::vector<Case> cases = {
        {"speech", window(1, sermon), true},
        {"speech with a sung line in it", window(1, sermon + " 하늘 문을"), false},
        {"fifteen syllables", window(1, "오늘 말씀은 요한복음 삼장 십육절 말"), false},
        {"sixteen syllables", window(1, "오늘 말씀은 요한복음 삼장 십육절 말씀"), true},
        {"one word again and again", window(1, "말씀 말씀 말씀 말씀 말씀 말씀 말씀 말씀 말씀 말씀"), false},
        {"a poor decode", window(1, sermon, "", -1.5f), false},
        {"eight English words", englishWindow(1, "please turn with me to the book of"), true},
        {"seven", englishWindow(1, "please turn with me to the book"), false},
        {"eight words parted by any white space", englishWindow(1, "please\nturn with\tme to the book of"), true},
        {"a sung line among them", englishWindow(1, "please come and see me now to the book"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(follower.talks(c.heard), c.talk) << c.name;
}

// Half is enough and is included: 3/6 and 5/10 match, while 2/6 and "comean" with 4/10 do not.
TEST(FollowerWindows, AWindowMatchesALineWhenHalfAHeadIsHeard) {
    const F follower(plan({song("Gates", {{"V", {gates, come}}}, {"V"})}));
    EXPECT_TRUE(follower.matchesLine({window(1, "하늘문을")}));    // 3 of 6 pairs
    EXPECT_FALSE(follower.matchesLine({window(1, "하늘문")}));     // 2 of 6
    EXPECT_TRUE(follower.matchesLine({englishWindow(1, "come and")}));  // 5 of 10 triples
    EXPECT_FALSE(follower.matchesLine({englishWindow(1, "come an")}));
    EXPECT_FALSE(follower.matchesLine({}));
}

// A follower on song 0 line 0 since 0, with songs 1 and 2 each sighted on a short window at 10.
F holdingTwoSongs() {
    F follower(plan({song("One", {{"V", {come, run}}}, {"V"}), song("Two", {{"V", {gates}}}, {"V"}),
                     song("Three", {{"V", {river}}}, {"V"})}));
    // Without a current song, the two lines sighted below would be candidates for a first line and
    // not songs to hold.
    follower.set({0, 0}, 0);
    // Six syllables keep each window short. With the seventh the window would be long, and its
    // song would be taken at once without a hold.
    follower.append(window(10, "하늘문을여시"));
    follower.append(window(10, "강물처럼흐르"));
    follower.step(10);
    // Six of seven syllables hold 5 of the 6 pairs of the head. Less the 0.2 penalty that leaves
    // about 0.63, just over the 0.6 asked of a section start.
    const double r = 5.0 / 6.0 - 0.2;
    // Taking the events also empties the queue, so callers see just what their own moves add. An
    // ASSERT would not compile in a function that returns a value.
    EXPECT_EQ(follower.takeHoldEvents(), (std::vector<HoldEvent>{Held{{1, 0}, r}, Held{{2, 0}, r}}));
    return follower;
}

TEST(FollowerOperator, AnOperatorMoveDropsEveryHeldSong) {
    F follower = holdingTwoSongs();
    follower.set({0, 1}, 11.5);
    // Both holds began at 10 and end at 11.5, hence 1.5 each; the events come in song order.
    EXPECT_EQ(follower.takeHoldEvents(), (std::vector<HoldEvent>{Dropped{1, 1.5, true}, Dropped{2, 1.5, true}}));
    EXPECT_TRUE(follower.firstLooks().empty());
    EXPECT_TRUE(follower.holdLog().empty());
    EXPECT_EQ(follower.position(), (Position{0, 1}));
    EXPECT_EQ(follower.lastReason(), Reason::byOperator());
}

TEST(FollowerOperator, TheOperatorsLineIsShownAndHeldStill) {
    F follower(plan({song("One", {{"V", {come, run, gates}}}, {"V"}), song("Two", {{"V", {river, gates}}}, {"V"})}));
    follower.set({0, 0}, 0);
    EXPECT_EQ(follower.leftPair(), std::nullopt);  // nothing was shown
    EXPECT_EQ(follower.songSince(), 0);
    // The line already shown: the pair left is not changed, the rest is set as for any move.
    follower.set({0, 0}, 5);
    EXPECT_EQ(follower.leftPair(), std::nullopt);
    EXPECT_EQ(follower.since(), 5);
    EXPECT_EQ(follower.songSince(), 0);
    // This move puts another line on screen, so the pair it replaces and the time of the move are
    // noted.
    follower.set({0, 1}, 6);
    EXPECT_EQ(follower.leftPair(), come);
    EXPECT_EQ(follower.leftAt(), 6);
    EXPECT_EQ(follower.songSince(), 0);  // the same song
    follower.set({1, 0}, 7);
    EXPECT_EQ(follower.leftPair(), run);
    EXPECT_EQ(follower.songSince(), 7);
    EXPECT_EQ(follower.listeningSong(), 1);
    EXPECT_TRUE(follower.heldBack());
    // Nothing was heard in this test: the move itself counts as singing and restarts the silence
    // timer.
    EXPECT_EQ(follower.lastSung(), 7);
    // Short lines run ahead, but not the operator's until the follower moves by itself.
    for (double t = 7.5; t <= 12; t += 0.5) EXPECT_EQ(follower.step(t), (Position{1, 0})) << t;
}

TEST(FollowerOperator, AnOperatorMoveEndsARest) {
    F follower(plan({song("One", {{"V", {come, run}}}, {"V"})}));
    follower.append(englishWindow(1, "come and see me now"));
    follower.step(1);
    // The window stays recent for 5 seconds, so the song was last heard at 6. The rest begins once
    // more than 45 seconds have passed since then, well before 60.
    for (double t = 1.5; t <= 60; t += 0.5) follower.step(t);
    ASSERT_TRUE(follower.resting());
    EXPECT_EQ(follower.shown(), std::nullopt);
    follower.set({0, 1}, 60);
    EXPECT_FALSE(follower.resting());
    // The line is back as soon as set() returns, before any step.
    EXPECT_EQ(follower.shown(), (Position{0, 1}));
    // Counted from the last singing at 6, this step would be 54.5 seconds into silence. It does
    // not rest again because the move renewed that time.
    EXPECT_EQ(follower.step(60.5), (Position{0, 1}));
}

TEST(FollowerOperator, APositionOutsideThePlanIsAFaultOfTheCaller) {
#if defined(CANTAVO_CHECKS)
    F follower(plan({song("One", {{"V", {come, run}}}, {"V"})}));
    // Each death test runs its statement in a child process, so the follower here is unchanged and
    // serves all three calls. The positions are one line past the end, one song past the end and a
    // negative song.
    EXPECT_DEATH(follower.set({0, 2}, 1), "isInPlan");
    EXPECT_DEATH(follower.set({1, 0}, 1), "isInPlan");
    EXPECT_DEATH(follower.set({-1, 0}, 1), "isInPlan");
#else
    GTEST_SKIP() << "the checks are built into Debug and sanitizer builds only";
#endif
}

// Places at or after the insertion point go up by one and those before it stay. The shift must
// reach the position, the hold log and the first looks alike, or a later window would confirm the
// wrong song.
TEST(FollowerPlanEdits, ASongInsertedBeforeTheCurrentOneShiftsItsPlaceAndItsHolds) {
    const F held = holdingTwoSongs();
    struct Case {
        int at;
        Position position;
        int heldSong;
    };
    // `heldSong` is where the song "Two", held as song 1, ends up. Inserting at 0 or 1 pushes it
    // to 2; inserting at 2 or 3 leaves it at 1. Only an insertion at 0 moves the current song.
    const std::vector<Case> cases = {{0, {1, 0}, 2}, {1, {0, 0}, 2}, {2, {0, 0}, 1}, {3, {0, 0}, 1}};
    for (const Case& c : cases) {
        WorshipPlan edited = held.plan();
        edited.songs.insert(edited.songs.begin() + c.at, song("New", {{"V", {en("A brand new song")}}}, {"V"}));
        // moved() returns a new follower and leaves `held` as it was, so each case starts from the
        // same state.
        F moved = held.moved(edited, c.at);
        EXPECT_EQ(moved.plan(), edited);
        // One entry per song: three and the new one. The lines themselves number five.
        EXPECT_EQ(moved.lines().size(), 4u);
        EXPECT_EQ(moved.position(), c.position) << c.at;
        EXPECT_EQ(moved.listeningSong(), c.position.song) << c.at;
        EXPECT_EQ(moved.holdLog().count(c.heldSong), 1u) << c.at;
        EXPECT_EQ(moved.firstLooks().count({c.heldSong, 0}), 1u) << c.at;
        EXPECT_EQ(moved.windows(), held.windows());
        EXPECT_EQ(moved.since(), held.since());
        EXPECT_TRUE(moved.heldBack());
        // The next step judges on from the same line, with the same timers.
        moved.append(window(11, "하늘문을여시"));
        // A window newer than the one at 10 confirms the hold, and the 1.0 in the event is counted
        // from that first sighting, so the start of the hold survived the edit. "Three" was held
        // as well, yet no drop is reported for it.
        moved.step(11);
        EXPECT_EQ(moved.position(), (Position{c.heldSong, 0})) << c.at;
        EXPECT_EQ(moved.takeHoldEvents(), (std::vector<HoldEvent>{Taken{{c.heldSong, 0}, 1.0}})) << c.at;
    }
}

TEST(FollowerPlanEdits, PendingHoldEventsAreShiftedToo) {
    F follower(plan({song("One", {{"V", {come, run}}}, {"V"}), song("Two", {{"V", {gates}}}, {"V"})}));
    follower.set({0, 0}, 0);
    follower.append(window(10, "하늘문을여시"));
    follower.step(10);
    WorshipPlan edited = follower.plan();
    edited.songs.insert(edited.songs.begin(), song("New", {{"V", {en("A brand new song")}}}, {"V"}));
    // The hold event is left in the queue on purpose: it was made for song 1 and has to come out
    // naming song 2.
    F moved = follower.moved(edited, 0);
    // Song 1 is now the old song 0, so this is a move within the current song. It still drops the
    // hold, half a second after it began.
    moved.set({1, 1}, 10.5);
    EXPECT_EQ(moved.takeHoldEvents(),
              (std::vector<HoldEvent>{Held{{2, 0}, 5.0 / 6.0 - 0.2}, Dropped{2, 0.5, true}}));
}

}  // namespace
}  // namespace cantavo
