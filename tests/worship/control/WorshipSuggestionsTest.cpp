// Suggestions of songs the plan does not hold: the detector's builds, the shown suggestion and the
// operator's answer.
#include <gtest/gtest.h>

#include "worship/control/ControlRig.h"

namespace cantavo {
namespace {

using testing::ControlRig;
using Position = WorshipController::Position;

// These tests play a song from the library that the plan lacks and follow its suggestion from
// being raised to being added, dismissed or left open at stop. The rig puts Amazing Grace in the
// library, sets a two-song plan and starts the service, which builds the detector. Later plan
// edits build a new one on the rig's executor, so a test must run that executor until idle before
// it looks at the result. The clock moves only through advance, while heard windows carry their
// own times.
const std::string kG1 = "amazing grace how sweet the sound";
const std::string kG2 = "that saved a wretch like me";
const std::string kG3 = "i once was lost but now am found";
const std::string kG4 = "was blind but now i see clearly";
const std::string kG5 = "twas grace that taught my heart to fear";

// A Korean line of its own for slide n: six syllables no other slide's line has.
std::string koreanLine(int n) {
    // Builds the UTF-8 by hand in the three-byte form, which holds for code points from 0x800 to
    // 0xFFFF. Slide n takes the six syllables from 0xAC00 + 6n on, so two slides never share one.
    // For n = 0 the first syllable is U+AC00, written as the bytes EA B0 80.
    std::string out;
    for (int i = 0; i < 6; ++i) {
        const char32_t c = static_cast<char32_t>(0xAC00 + n * 6 + i);
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

LibrarySong amazingGrace() {
    std::string lyrics = "Verse 1\n";
    int n = 40;
    // Each slide is a Korean line followed by its English one, so the five lines use the Korean
    // numbers 40 to 44.
    for (const auto& line : {kG1, kG2, kG3, kG4, kG5}) lyrics += koreanLine(n++) + "\n" + line + "\n";
    return LibrarySong{.title = "Amazing Grace", .lyrics = lyrics};
}

struct SuggestionRig : ControlRig {
    SuggestionRig() {
        // The library must be filled before the start, since the detector is built then.
        library = {amazingGrace()};
        controller->setPlan(testing::twoSongPlan());
        start();
    }
    // Sings two lines of Amazing Grace twice, from `t` on: the fourth window raises it.
    void singAmazingGrace(double t) {
        for (int i = 0; i < 4; ++i) {
            controller->heard(testing::sung(t + i, i % 2 == 0 ? kG1 + " " + kG2 : kG3 + " " + kG4));
        }
    }
};

TEST(WorshipSuggestions, TheStartBuildsADetectorThatRaisesALibrarySong) {
    SuggestionRig rig;
    ASSERT_TRUE(rig.controller->unplanned());
    rig.singAmazingGrace(1);
    ASSERT_TRUE(rig.controller->suggestion());
    // The key is the title in lower case without its space, so it stays the same across detectors.
    EXPECT_EQ(rig.controller->suggestion()->key, "song:amazinggrace");
    EXPECT_EQ(rig.linesStarting("Worship 0:04: suggestion raised").size(), 1u);
}

TEST(WorshipSuggestions, OnlyTheLastOfTwoQuickPlanEditsIsPutInUse) {
    SuggestionRig rig;
    WorshipPlan first = testing::twoSongPlan();
    first.songs.pop_back();
    WorshipPlan second = testing::twoSongPlan();
    second.songs.push_back(testing::rigSong("Third"));
    rig.controller->setPlan(first);
    EXPECT_FALSE(rig.controller->unplanned());  // no detector hears while a build runs
    // This edit comes before the first build has run, so both are waiting when the executor
    // starts.
    rig.controller->setPlan(second);
    rig.executor.runUntilIdle();
    ASSERT_TRUE(rig.controller->unplanned());
    EXPECT_EQ(rig.controller->unplanned()->plan(), second);
    EXPECT_FALSE(rig.controller->isBuildingUnplanned());
    // A detector built for a plan no longer in use is never swapped in.
    WorshipUnplanned stale(WorshipController::unplannedSettings(), first, {});
    EXPECT_FALSE(rig.controller->swapUnplanned(stale, 0));
    EXPECT_EQ(rig.controller->unplanned()->plan(), second);
}

TEST(WorshipSuggestions, AKeyDismissedDuringABuildStaysDismissedUntilAnotherDate) {
    SuggestionRig rig;
    rig.singAmazingGrace(1);
    ASSERT_TRUE(rig.controller->suggestion());
    WorshipPlan sameDay = testing::twoSongPlan();
    sameDay.songs.pop_back();
    rig.controller->setPlan(sameDay);
    // The suggestion is still there after the plan edit, but no detector is in use to remember the
    // answer. The controller has to keep the key and hand it to the detector being built.
    rig.controller->dismissSuggestion();
    rig.executor.runUntilIdle();
    ASSERT_TRUE(rig.controller->unplanned());
    EXPECT_TRUE(rig.controller->unplanned()->dismissed().contains("song:amazinggrace"));
    rig.singAmazingGrace(11);
    EXPECT_FALSE(rig.controller->suggestion());
    // The suggestion was raised at window time 4 while the clock still reads 0. The difference of
    // -4 is logged as 0 s.
    EXPECT_EQ(
        rig.linesStarting("Worship 0:00: suggestion dismissed"),
        std::vector<std::string>{"Worship 0:00: suggestion dismissed \u2014 Amazing Grace, 0 s after it was raised; "
                                 "not suggested again this service"});

    // A stop and a new start with the same plan date count as the same service day, so the
    // dismissal carries over.
    rig.controller->stop();
    rig.start();
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.controller->unplanned()->dismissed().contains("song:amazinggrace"));

    // Only the date differs from the plan before, so the date alone is what clears the dismissed
    // keys, and it does so at once, without waiting for a build.
    WorshipPlan nextWeek = sameDay;
    nextWeek.date = "2025-03-09";
    rig.controller->setPlan(nextWeek);
    EXPECT_TRUE(rig.controller->dismissedSuggestions().empty());
}

TEST(WorshipSuggestions, AcceptingAddsTheSongAndShowsTheLineBeingSung) {
    SuggestionRig rig;
    rig.controller->show(Position{0, 1}, "chose");
    rig.singAmazingGrace(1);
    ASSERT_TRUE(rig.controller->suggestion());
    const auto result = rig.controller->acceptSuggestion();
    // The new song goes in right after the one shown, song 0, and so gets index 1.
    EXPECT_EQ(result, WorshipController::AddSongResult::added(1));
    EXPECT_EQ(rig.controller->plan()->songs[1].title, "Amazing Grace");
    EXPECT_EQ(rig.controller->shown(), (Position{1, 2}));
    EXPECT_FALSE(rig.controller->suggestion());
    EXPECT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.moveWhys().back(), "operator added suggestion");
    EXPECT_EQ(
        rig.linesStarting("Worship 0:00: suggestion added"),
        std::vector<std::string>{"Worship 0:00: suggestion added \u2014 operator added Amazing Grace (song 2 of 3), "
                                 "shown from line 3, 0 s after it was raised"});
    // The accepted suggestion is gone, so a second answer adds nothing and returns noPlan.
    EXPECT_EQ(rig.controller->acceptSuggestion(), WorshipController::AddSongResult::noPlan());
}

TEST(WorshipSuggestions, TheTimeSinceRaisedIsRoundedAndAShownSuggestionIsNotedAtStop) {
    SuggestionRig rig;
    rig.singAmazingGrace(1);
    ASSERT_TRUE(rig.controller->suggestion());
    WorshipUnplanned::Suggestion raised = *rig.controller->suggestion();
    // This changes a copy; the controller's own suggestion keeps its raise time of 4. For the
    // copy, 29.2 - 14.6 = 14.6 is rounded to 15 s, while the clock text cuts 29.2 to 0:29.
    raised.at = 14.6;
    rig.controller->advance(29.2);
    rig.controller->noteSuggestion("added", raised, 1, 2);
    // The argument is the new clock time, not a step, so the stop is logged at 0:40, and 40 - 4
    // gives the 36 s.
    rig.controller->advance(40);
    rig.controller->stop();
    EXPECT_FALSE(rig.controller->suggestion());
    EXPECT_FALSE(rig.controller->unplanned());
    EXPECT_EQ(
        rig.linesStarting("Worship 0:29: suggestion"),
        std::vector<std::string>{"Worship 0:29: suggestion added \u2014 operator added Amazing Grace (song 2 of 2), "
                                 "shown from line 3, 15 s after it was raised"});
    EXPECT_EQ(rig.linesStarting("Worship 0:40: suggestion"),
              std::vector<std::string>{"Worship 0:40: suggestion open at stop \u2014 Amazing Grace, 36 s after it was "
                                       "raised"});
}

}  // namespace
}  // namespace cantavo
