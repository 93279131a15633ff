// The operator's actions in worship mode and the plan edits they make.
#include <gtest/gtest.h>

#include "worship/control/ControlRig.h"

namespace cantavo {
namespace {

using testing::ControlRig;
using testing::enPair;
using Position = WorshipController::Position;

// Morning Light (5 lines), a song without lines, Still Waters (5 lines).
WorshipPlan withAnEmptySong() {
    // Inserting at index 1 moves Still Waters to song 2, so a step across songs has to pass over
    // index 1.
    WorshipPlan plan = testing::twoSongPlan();
    plan.songs.insert(plan.songs.begin() + 1, WorshipSong{.title = "Silence"});
    return plan;
}

TEST(WorshipActions, MovingByOneLineCrossesSongsAndStopsAtTheEnds) {
    struct Case {
        std::optional<Position> from;  // shown by the operator with Follow the singing off; none: nothing shown
        int by;
        std::optional<Position> to;  // none: nothing happens
    };
    // A Position is a song index and a line index, both from zero. With five lines, {0, 4} is the
    // end of Morning Light, and +1 leads to {2, 0} because song 1 has no line to stop at. {2, 4}
    // and {0, 0} are the two ends of the plan.
    const std::vector<Case> cases = {
        {Position{0, 4}, +1, Position{2, 0}}, {Position{2, 0}, -1, Position{0, 4}}, {Position{2, 4}, +1, std::nullopt},
        {Position{0, 0}, -1, std::nullopt},   {Position{0, 1}, +1, Position{0, 2}}, {std::nullopt, +1, Position{0, 0}},
    };
    for (const auto& c : cases) {
        ControlRig rig;
        rig.controller->setPlan(withAnEmptySong());
        rig.start();
        if (c.from) {
            rig.controller->setFollowsSinging(false);
            rig.controller->show(*c.from, "chose");
        }
        // Starting and showing a line write moves of their own, so the count is taken just before
        // the step, and a refused step must leave it as it was.
        const auto before = rig.moveWhys().size();
        rig.controller->move(c.by);
        if (c.to) {
            EXPECT_EQ(rig.controller->shown(), c.to);
            EXPECT_EQ(rig.moveWhys().back(), c.by > 0 ? "operator next" : "operator previous");
        } else {
            EXPECT_EQ(rig.controller->shown(), c.from);
            EXPECT_EQ(rig.moveWhys().size(), before);
        }
    }
}

TEST(WorshipActions, TheLineAfterSkipsSongsWithoutLines) {
    ControlRig rig;
    // No start is needed here: the line after is worked out from the plan alone.
    rig.controller->setPlan(withAnEmptySong());
    EXPECT_EQ(rig.controller->lineAfter(Position{0, 3}), (Position{0, 4}));
    EXPECT_EQ(rig.controller->lineAfter(Position{0, 4}), (Position{2, 0}));
    EXPECT_EQ(rig.controller->lineAfter(Position{2, 4}), std::nullopt);
}

TEST(WorshipActions, ACueAtTheEndOfTheLastSongBlanksWithoutALine) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    // Cue 5 lies one past the last line, index 4, and song 1 is the last song, so there is no line
    // to return to when the blank ends.
    rig.controller->choose(WorshipSong::Cue{5, "Ending"}, 1);
    EXPECT_EQ(rig.controller->shown(), std::nullopt);
    EXPECT_EQ(rig.controller->cueBlank(), std::optional<std::string>("Ending"));
    EXPECT_EQ(
        rig.linesStarting("Worship 0:00: operator chose"),
        std::vector<std::string>{
            "Worship 0:00: operator chose Ending of Still Waters \u2192 blank until the singing starts, then nothing"});
}

TEST(WorshipActions, BlankFirstLiftsACueBlankThenBlanksTheScreen) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->choose(WorshipSong::Cue{1, "Intro"}, 0);
    rig.controller->toggleBlank();
    EXPECT_EQ(rig.controller->cueBlank(), std::nullopt);
    EXPECT_FALSE(rig.controller->operatorBlank());
    EXPECT_EQ(rig.controller->shown(), (Position{0, 1}));
    rig.controller->toggleBlank();
    EXPECT_TRUE(rig.controller->operatorBlank());
    EXPECT_EQ(rig.controller->shown(), std::nullopt);
    EXPECT_EQ(
        rig.linesStarting("Worship 0:00: operator "),
        (std::vector<std::string>{
            "Worship 0:00: operator chose Intro of Morning Light \u2192 blank until the singing starts, then Verse "
            "1 2 of Morning Light (line 2/5)",
            "Worship 0:00: operator showed the lyrics again \u2192 shows Verse 1 2 of Morning Light (line 2/5)",
            "Worship 0:00: operator blanked the screen \u2192 shows nothing"}));
    // The first entry comes from start itself, before the operator has done anything.
    EXPECT_EQ(rig.moveWhys(),
              (std::vector<std::string>{"operator start", "operator cue", "operator show", "operator blank"}));
}

TEST(WorshipActions, FollowTheSingingWhileOffOnlyChangesTheFlag) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    // The rig was never started, so the changed flag must leave no line in the log.
    rig.controller->setFollowsSinging(false);
    EXPECT_FALSE(rig.controller->followsSinging());
    EXPECT_TRUE(rig.linesStarting("Worship").empty());
}

TEST(WorshipActions, AddedSlidesAreCleanedAndGoRightAfterTheLineInItsRepeat) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    // Both texts hold nothing but white space, so the slide is refused and the plan stays equal to
    // a fresh copy.
    EXPECT_FALSE(rig.controller->addSlide(" \n  \n", "\t"));
    EXPECT_EQ(*rig.controller->plan(), testing::twoSongPlan());

    rig.controller->setFollowsSinging(false);
    rig.controller->show(Position{0, 3}, "chose");  // Verse 1's first line, sung the second time
    // Each line is trimmed, the empty one is dropped and the rest are joined by a space, which
    // gives one Korean text.
    ASSERT_TRUE(rig.controller->addSlide("  주님  \n\n  하나님 ", ""));
    const auto& song = rig.controller->plan()->songs[0];
    ASSERT_EQ(song.sections[0].pairs.size(), 3u);
    EXPECT_EQ(song.sections[0].pairs[1], (LyricPair{.korean = "주님 하나님"}));
    EXPECT_EQ(rig.controller->shown(), (Position{0, 5}));
    EXPECT_EQ(rig.saved.size(), 1u);
    // The edit must reach both the savePlan callback and the plan file in the session folder.
    EXPECT_EQ(WorshipPlan::fromJson(files::read(rig.folder / "worship-plan.json")), rig.controller->plan());
    const auto whys = rig.moveWhys();
    // The plan change is recorded before the move to the new slide, so the order of these two
    // entries matters.
    EXPECT_EQ(std::vector<std::string>(whys.end() - 2, whys.end()),
              (std::vector<std::string>{"shadow plan changed", "operator added"}));
    EXPECT_EQ(rig.linesStarting("Worship 0:00: operator added"),
              std::vector<std::string>{"Worship 0:00: operator added a slide \u2192 shows Verse 1 2 of Morning Light "
                                       "(line 6/7)"});
}

TEST(WorshipActions, AddingASlideMovesLaterCuesOn) {
    WorshipPlan plan = testing::twoSongPlan();
    plan.songs[0].cues = std::vector<WorshipSong::Cue>{{1, "Intro"}, {3, "Interlude"}};
    const auto added = WorshipController::adding(enPair("New"), Position{0, 1}, plan);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->second, (Position{0, 2}));
    // The new line takes index 2. The cue at 1 lies before it and stays, while the one at 3 moves
    // to 4 and so still stands before the same line.
    EXPECT_EQ(added->first.songs[0].cues, (std::vector<WorshipSong::Cue>{{1, "Intro"}, {4, "Interlude"}}));

    // Without a position the pair goes to the very front of the first song.
    const auto first = WorshipController::adding(enPair("New"), std::nullopt, plan);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->second, (Position{0, 0}));
    EXPECT_EQ(first->first.songs[0].sections[0].pairs[0], enPair("New"));
    EXPECT_EQ(WorshipController::adding(enPair("New"), Position{0, 5}, plan), std::nullopt);
    EXPECT_EQ(WorshipController::adding(enPair("New"), Position{2, 0}, plan), std::nullopt);
    EXPECT_EQ(WorshipController::adding(enPair("New"), std::nullopt, WorshipPlan{}), std::nullopt);
    // A song without sections gets a Verse 1 and an order naming it, since a section that the
    // order leaves out would not be sung.
    WorshipPlan bare{.date = "d", .songs = {WorshipSong{.title = "Bare"}}};
    const auto verse = WorshipController::adding(enPair("New"), std::nullopt, bare);
    ASSERT_TRUE(verse);
    EXPECT_EQ(verse->first.songs[0].order, std::vector<std::string>{"Verse 1"});
    EXPECT_EQ(verse->first.songs[0].lines().size(), 1u);
}

TEST(WorshipActions, AddedSongsGoAfterTheAnchorClampedToThePlan) {
    const WorshipPlan plan = testing::twoSongPlan();
    const WorshipSong song = testing::rigSong("New");
    struct Case {
        std::optional<int> after;
        int index;
    };
    // The index is the anchor plus one, held between 0 and the song count of 2: -5 gives 0 and 9
    // gives 2. No anchor means the end.
    for (const auto& c : std::vector<Case>{{std::nullopt, 2}, {1, 2}, {0, 1}, {-1, 0}, {-5, 0}, {9, 2}}) {
        const auto [changed, index] = WorshipController::adding(song, c.after, plan);
        EXPECT_EQ(index, c.index) << c.after.value_or(99);
        EXPECT_EQ(changed.songs[static_cast<std::size_t>(index)].title, "New");
        EXPECT_EQ(changed.date, plan.date);
    }
}

TEST(WorshipActions, AddedSectionsExtendTheOrderOrClash) {
    const WorshipPlan plan = testing::twoSongPlan();
    const WorshipSection bridge{"Bridge", {enPair("A bridge line"), enPair("And one more")}};
    const auto added = WorshipController::adding(bridge, 1, plan);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->second, 5);
    EXPECT_EQ(added->first.songs[1].lines().size(), 7u);

    // A section with the same name and the same words is not stored twice; only the order gains
    // another Chorus.
    const WorshipSection chorus = plan.songs[1].sections[1];
    const auto again = WorshipController::adding(chorus, 1, plan);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first.songs[1].sections.size(), 2u);
    EXPECT_EQ(again->first.songs[1].order.back(), "Chorus");

    // The same name with other words would change the chorus already in the song, so it is
    // refused. A section without pairs and a song index past the end are refused too.
    const WorshipSection otherChorus{"Chorus", {enPair("Other words")}};
    EXPECT_EQ(WorshipController::adding(otherChorus, 1, plan), std::nullopt);
    EXPECT_EQ(WorshipController::adding(WorshipSection{"Tag", {}}, 1, plan), std::nullopt);
    EXPECT_EQ(WorshipController::adding(bridge, 2, plan), std::nullopt);
}

TEST(WorshipActions, ASongAddedAfterTheManualLinesSongKeepsTheScreen) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->setFollowsSinging(false);
    rig.controller->show(Position{1, 2}, "chose");
    rig.controller->setFollowsSinging(true);
    rig.controller->setFollowsSinging(false);
    LibrarySong song{.title = "Amazing Grace", .lyrics = "Verse 1\nAmazing grace\nHow sweet the sound\n"};
    // The false asks for the song to be added without showing it. It goes in at index 2, behind
    // the shown song 1, so {1, 2} still names the same line.
    EXPECT_EQ(rig.controller->addSong(song, false, nullptr), WorshipController::AddSongResult::added(2));
    EXPECT_EQ(rig.controller->shown(), (Position{1, 2}));

    EXPECT_EQ(rig.controller->addSong(LibrarySong{.title = "No words"}, true, nullptr),
              WorshipController::AddSongResult::noLyrics());
    rig.controller->setPlan(std::nullopt);
    // This song has lyrics, so the missing plan alone decides the result.
    EXPECT_EQ(rig.controller->addSong(song, true, nullptr), WorshipController::AddSongResult::noPlan());
}

TEST(WorshipActions, ASongAddedWhileNothingIsPlacedGoesToTheEndAndShowsAtOnce) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    LibrarySong song{.title = "Amazing Grace", .lyrics = "Verse 1\nAmazing grace\nHow sweet the sound\n"};
    // Nothing is on the screen to serve as an anchor, so the song goes to the end at index 2,
    // logged as song 3 of 3. The true shows its first line at once.
    EXPECT_EQ(rig.controller->addSong(song, true), WorshipController::AddSongResult::added(2));
    EXPECT_EQ(rig.controller->shown(), (Position{2, 0}));
    EXPECT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.moveWhys().back(), "operator added song");
    EXPECT_EQ(
        rig.linesStarting("Worship 0:00: operator added the song"),
        std::vector<std::string>{"Worship 0:00: operator added the song Amazing Grace as song 3 of 3 \u2192 shows "
                                 "Verse 1 1 of Amazing Grace (line 1/1)"});
}

TEST(WorshipActions, ALineOutsideThePlanIsDropped) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->setFollowsSinging(false);
    rig.controller->show(Position{1, 4}, "chose");
    // Song 5 doesn't exist, so the request is ignored and the earlier line stays on the screen.
    rig.controller->show(Position{5, 0}, "chose");
    EXPECT_EQ(rig.controller->shown(), (Position{1, 4}));
    WorshipPlan shorter = testing::twoSongPlan();
    // Removing song 1 takes the shown line {1, 4} out of the plan, so the screen is left with no
    // line. The next step forward then begins at the first line of the plan.
    shorter.songs.pop_back();
    rig.controller->setPlan(shorter);
    EXPECT_EQ(rig.controller->shown(), std::nullopt);
    rig.controller->move(+1);
    EXPECT_EQ(rig.controller->shown(), (Position{0, 0}));
}

}  // namespace
}  // namespace cantavo
