// What the follower works out from a plan once, when it is built: the sung lines, where sections
// start (also a section sung twice in a row), what follows an opening shared with another line,
// the lines of a song that begin alike and the words that tell them apart.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include "FollowerRig.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

// Verse, chorus, chorus, bridge, chorus.
WorshipSong chorusTwice() {
    return song("Morning Light",
                {{"Verse", {both("아침 햇살 비추네", "Morning light is shining"), both("새 노래로 부르리", "A new song we will sing")}},
                 {"Chorus", {both("주 이름 높이세", "Lift His name on high"), both("온 땅이 기뻐해", "All the earth rejoices")}},
                 {"Bridge", {both("강물처럼 흐르네", "Like a river flowing")}}},
                {"Verse", "Chorus", "Chorus", "Bridge", "Chorus"});
}

TEST(FollowerBuild, LinesAndSectionStartsFollowTheSungOrder) {
    const F follower(plan({chorusTwice()}));
    ASSERT_EQ(follower.lines().size(), 1u);
    EXPECT_EQ(follower.lines()[0].size(), 9u);
    // The second pass of the chorus starts a section although the section's name does not change.
    EXPECT_EQ(follower.sectionStarts()[0], (std::vector<int>{0, 2, 4, 6, 7}));
    EXPECT_EQ(follower.heads()[0][2], Head(follower.lines()[0][2].pair, 8));
    EXPECT_EQ(follower.lineWords()[0][1],
              Head(F::grams(F::hangul("새 노래로 부르리"), 2), F::triples("A new song we will sing")));
    EXPECT_EQ(follower.tails()[0], std::vector<std::optional<Head>>(9));  // no line is long
}

TEST(FollowerBuild, AnUnknownOrderLabelAddsNoLine) {
    WorshipSong s = chorusTwice();
    s.order = {"Verse", "Tag", "Chorus"};
    const F follower(plan({s}));
    EXPECT_EQ(follower.lines()[0].size(), 4u);
    EXPECT_EQ(follower.sectionStarts()[0], (std::vector<int>{0, 2}));
}

TEST(FollowerBuild, ALineWhoseOpeningIsSharedKeepsWhatFollowsIt) {
    const LyricPair holyLord = en("Holy holy holy Lord God almighty early in the morning");
    const LyricPair holyMercy = en("Holy holy holy Lord merciful and mighty in three persons");
    const LyricPair alone = en("Only Thou art holy there is none beside Thee");
    const F follower(plan({song("Holy", {{"V1", {holyLord, alone}}}, {"V1", "V1"}),
                           song("Holy Again", {{"V", {holyMercy}}}, {"V"})}));
    ASSERT_GE(F::cover(Head(holyLord, 8), Head(holyMercy, 8)), 0.6);
    // The opening is shared across songs; a line that only repeats itself shares nothing.
    EXPECT_EQ(follower.afterOpening()[0][0], Head::after(holyLord, 8));
    EXPECT_EQ(follower.afterOpening()[0][2], Head::after(holyLord, 8));
    EXPECT_EQ(follower.afterOpening()[1][0], Head::after(holyMercy, 8));
    EXPECT_EQ(follower.afterOpening()[0][1], std::nullopt);
    EXPECT_EQ(follower.afterOpening()[0][3], std::nullopt);
    // With nothing after the shared opening there is nothing to keep.
    const F short_(plan({song("Short", {{"A", {en("Holy holy holy Lord"), en("Holy holy holy Lord God")}}}, {"A"})}));
    EXPECT_EQ(short_.afterOpening()[0][0], std::nullopt);
    EXPECT_EQ(short_.afterOpening()[0][1], Head({}, F::triples("god")));
}

TEST(FollowerBuild, LinesThatBeginAlikeAndTheirOwnWords) {
    const LyricPair singing = ko("주님의 사랑 안에서 우리 함께 노래해");
    const LyricPair praising = ko("주님의 사랑 안에서 영원히 찬양해");
    const LyricPair other = ko("은혜의 강가로 나아가");
    // Nearly the same line: its whole text overlaps the first line's by 90 % or more both ways.
    const LyricPair nearCopy = ko("주님의 사랑 안에서 우리 함께 노래해요");
    const F follower(plan({song("Love", {{"V", {singing, praising, other, singing}}, {"E", {nearCopy}}}, {"V", "E"})}));
    const auto& alikes = follower.lookAlikes()[0];
    EXPECT_EQ(alikes[0], (std::vector<int>{1}));  // not line 3, the same pair, nor line 4, a near copy
    EXPECT_EQ(alikes[1], (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(alikes[2], std::vector<int>{});
    EXPECT_EQ(alikes[3], (std::vector<int>{1}));
    EXPECT_EQ(alikes[4], (std::vector<int>{1}));

    // Own words in ascending order, each with the grams its look-alikes do not have.
    const std::vector<Head> own = {Head(F::grams(U"노래해", 2), {}), Head(F::grams(U"우리", 2), {}),
                                   Head(F::grams(U"함께", 2), {})};
    EXPECT_EQ(follower.distinctWords()[0][0], own);
    EXPECT_EQ(follower.distinctWords()[0][1],
              (std::vector<Head>{Head(F::grams(U"영원히", 2), {}), Head(F::grams(U"찬양해", 2).without(F::grams(U"노래해", 2)), {})}));
    EXPECT_EQ(follower.distinctWords()[0][2], std::vector<Head>{});
    EXPECT_EQ(follower.lookAlikeLines(0)[1], (F::LookAlikeLine{{0, 3, 4}, 2}));
    EXPECT_EQ(follower.lookAlikeLines(0)[2], (F::LookAlikeLine{{}, 0}));
}

TEST(FollowerBuild, OwnWordsComeKoreanFirstThenEnglish) {
    const LyricPair a = both("주님의 사랑 안에서 우리", "Great is Your faithfulness Lord unto me");
    const LyricPair b = both("주님의 사랑 안에서 영원", "Great is Your faithfulness morning by morning");
    const F follower(plan({song("Great", {{"V", {a, b}}}, {"V"})}));
    ASSERT_EQ(follower.lookAlikes()[0][0], (std::vector<int>{1}));
    // Short words (one syllable, fewer than four letters) are nobody's own.
    const std::vector<Head> own = {Head(F::grams(U"우리", 2), {}), Head({}, F::triples("lord").without(follower.lineWords()[0][1].english)),
                                   Head({}, F::triples("unto").without(follower.lineWords()[0][1].english))};
    EXPECT_EQ(follower.distinctWords()[0][0], own);
}

TEST(FollowerBuild, ALongLinesTailIsKeptPerLine) {
    const LyricPair longLine = en("We lift our hands and sing to You all day long");
    const F follower(plan({song("Long", {{"V", {longLine, en("Short line here")}}}, {"V"})}));
    EXPECT_EQ(follower.tails()[0][0], F::tail(longLine, F::Settings{}));
    EXPECT_TRUE(follower.tails()[0][0]);
    EXPECT_EQ(follower.tails()[0][1], std::nullopt);
}

TEST(FollowerBuild, AnEmptyPlanHasEmptyTablesAndNothingToShow) {
    F follower(plan({}));
    EXPECT_TRUE(follower.lines().empty());
    EXPECT_TRUE(follower.heads().empty());
    EXPECT_TRUE(follower.sectionStarts().empty());
    EXPECT_TRUE(follower.lookAlikes().empty());
    EXPECT_FALSE(follower.matchesLine({window(1, "주님의 사랑", "Holy holy")}));
    EXPECT_EQ(follower.step(1), std::nullopt);
    // A song with no sections has no lines.
    F empty(plan({song("Nothing", {}, {"V"})}));
    EXPECT_EQ(empty.lines()[0].size(), 0u);
    EXPECT_EQ(empty.step(1), std::nullopt);
}

TEST(FollowerBuild, StartsWithNothingHeardOrDecided) {
    const F follower(plan({chorusTwice()}));
    EXPECT_EQ(follower.settings(), F::Settings{});
    EXPECT_EQ(follower.position(), std::nullopt);
    EXPECT_EQ(follower.shown(), std::nullopt);
    EXPECT_EQ(follower.lastReason(), std::nullopt);
    EXPECT_EQ(follower.listeningSong(), std::nullopt);
    EXPECT_EQ(follower.leftAt(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(follower.lastSung(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(follower.talkLast(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(follower.stepped(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(follower.since(), 0);
    EXPECT_EQ(follower.songSince(), 0);
    EXPECT_FALSE(follower.resting() || follower.ahead() || follower.heldBack() || follower.unlisted());
}

}  // namespace
}  // namespace cantavo
