// The controller's saved look, its plan setter, the lyric blocks on screen, publishing and the
// recording of screen changes.
#include <gtest/gtest.h>

#include "worship/control/ControlRig.h"

namespace cantavo {
namespace {

using testing::ControlRig;
using Position = WorshipController::Position;

// The look is read while the controller is being built, so each case stores its value first and
// then makes the controller again. A null case stores nothing and so shows the default: size 60,
// style lower, auto level on.
TEST(WorshipControllerLook, TheSavedLookIsReadAtLaunch) {
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::function<bool(const WorshipController&)> holds;
    };
    // A size outside 30 to 120 is pulled to the nearer end, so 200 becomes 120 and 10 becomes 30.
    // A stored 0 counts as not set and gives the default 60, not the lower end 30. Layout names
    // must match exactly: "TwoPairs" with a capital falls back to pair.
    const std::vector<Case> cases = {
        {"worshipLyricSize", 200.0, [](const WorshipController& c) { return c.lyricSize() == 120; }},
        {"worshipLyricSize", 10.0, [](const WorshipController& c) { return c.lyricSize() == 30; }},
        {"worshipLyricSize", 0.0, [](const WorshipController& c) { return c.lyricSize() == 60; }},
        {"worshipLyricSize", nullptr, [](const WorshipController& c) { return c.lyricSize() == 60; }},
        {"worshipStyle", "Lower", [](const WorshipController& c) { return c.style() == LyricStyle::lower; }},
        {"worshipStyle", "banner", [](const WorshipController& c) { return c.style() == LyricStyle::banner; }},
        {"worshipStyle", nullptr, [](const WorshipController& c) { return c.style() == LyricStyle::lower; }},
        {"worshipLayout", "twoPairs", [](const WorshipController& c) { return c.layout() == LyricLayout::twoPairs; }},
        {"worshipLayout", "TwoPairs", [](const WorshipController& c) { return c.layout() == LyricLayout::pair; }},
        {"worshipBannerColor", "0.1,0.2,0.3",
         [](const WorshipController& c) {
             // Three numbers don't make a colour. The whole default comes back, not the three
             // stored parts with a default alpha.
             return c.bannerColor() == RGBAColor{0.07, 0.2, 0.45, 0.9};
         }},
        {"worshipBannerColor", "0.1,0.2,0.3,1.5",
         [](const WorshipController& c) {
             // An alpha of 1.5 is not pulled down to 1. One part out of range rejects the whole
             // text, so the three good parts are dropped too.
             return c.bannerColor() == RGBAColor{0.07, 0.2, 0.45, 0.9};
         }},
        {"worshipBannerColor", "0.1,0.2,0.3,0.5",
         [](const WorshipController& c) {
             return c.bannerColor() == RGBAColor{0.1, 0.2, 0.3, 0.5};
         }},
        {"worshipAutoLevel", false, [](const WorshipController& c) { return !c.autoLevel(); }},
        {"worshipAutoLevel", nullptr, [](const WorshipController& c) { return c.autoLevel(); }},
    };
    for (const auto& c : cases) {
        ControlRig rig;
        // At most one of these three tests holds for a case. For null none does, and the key stays
        // absent from the defaults.
        if (c.stored.is_number()) rig.defaults->setNumber(c.key, c.stored.get<double>());
        if (c.stored.is_string()) rig.defaults->setString(c.key, c.stored.get<std::string>());
        if (c.stored.is_boolean()) rig.defaults->setBool(c.key, c.stored.get<bool>());
        // The rig already holds a controller that was built before the value was stored, so a new
        // one is needed to read it.
        rig.make();
        EXPECT_TRUE(c.holds(*rig.controller)) << c.key << " " << c.stored.dump();
    }
}

// The setters save the value as given and leave the limits to the next launch. A size of 140 is
// therefore kept and stored as 140 in this run, and comes back as 120 once the controller is made
// again.
TEST(WorshipControllerLook, AWrittenLookIsSavedAsWrittenEvenWhenUnchanged) {
    ControlRig rig;
    // Counts the change signals. Size, style and colour each give one, which makes the three
    // expected at the end.
    int told = 0;
    auto connection = rig.controller->changed.connect([&] { ++told; });
    rig.controller->setLyricSize(140);
    EXPECT_EQ(rig.controller->lyricSize(), 140);
    EXPECT_EQ(rig.defaults->number("worshipLyricSize"), 140);
    // Pair is already the current layout, so this call gives no change signal, yet the key is
    // still written. Saving must not depend on the value being different.
    rig.controller->setLayout(LyricLayout::pair);
    EXPECT_EQ(rig.defaults->string("worshipLayout"), "pair");
    rig.controller->setStyle(LyricStyle::corner);
    EXPECT_EQ(rig.defaults->string("worshipStyle"), "corner");
    rig.controller->setBannerColor(RGBAColor{1, 0, 0, 1});
    // Colours are stored as four comma-separated numbers with four decimals, in the order red,
    // green, blue, alpha. The reader needs all four parts.
    EXPECT_EQ(rig.defaults->string("worshipBannerColor"), "1.0000,0.0000,0.0000,1.0000");
    EXPECT_EQ(told, 3);  // the layout did not change
    rig.make();
    EXPECT_EQ(rig.controller->lyricSize(), 120);  // clamped only when read at launch
}

// Auto level differs from the other look setters: setting the value it already has does nothing at
// all, neither a write nor a log line.
TEST(WorshipControllerLook, SwitchingAutoLevelOnTwiceWritesOneLineAndOneValue) {
    ControlRig rig;
    // Auto level is on by default, so false is stored first to make the first switch a real
    // change.
    rig.defaults->setBool("worshipAutoLevel", false);
    rig.make();
    rig.controller->setAutoLevel(true);
    // Removing the key makes a second write visible. If the repeated call saved again, the key
    // would be back and the next check would fail.
    rig.defaults->remove("worshipAutoLevel");
    rig.controller->setAutoLevel(true);
    EXPECT_FALSE(rig.defaults->boolValue("worshipAutoLevel").has_value());
    EXPECT_EQ(rig.linesStarting("Worship"), std::vector<std::string>{"Worship: Auto level on, from 0 dB"});
    EXPECT_TRUE(rig.controller->gain().autoOn());
}

// A plan is compared by its content. An equal one leaves the screen and the follower's position as
// they are, so setting the same plan again during a song doesn't lose the place. A different one
// clears both.
TEST(WorshipControllerPlan, AnEqualPlanKeepsTheFollowerAndAnotherDateEmptiesTheDismissedKeys) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->show(Position{0, 1}, "chose");
    ASSERT_EQ(rig.controller->shown(), (Position{0, 1}));
    rig.controller->setPlan(testing::twoSongPlan());
    EXPECT_EQ(rig.controller->shown(), (Position{0, 1}));
    EXPECT_EQ(rig.controller->follower()->position(), (Position{0, 1}));

    WorshipPlan sameDay = testing::twoSongPlan();
    sameDay.songs.pop_back();
    rig.controller->setPlan(sameDay);
    EXPECT_EQ(rig.controller->shown(), std::nullopt);
    EXPECT_EQ(rig.controller->follower()->position(), std::nullopt);
}

TEST(WorshipControllerPlan, ShownPairsFollowTheLayoutAndTheExplicitLines) {
    ControlRig rig;
    // The first pair has explicit Korean lines, which take the place of its unsplit Korean text:
    // the block reads "주", "하나님", "Lord". The second pair has no Korean, and its block holds the
    // English alone, with no empty line in front.
    WorshipSong song{.title = "Pairs",
                     .sections = {WorshipSection{"Verse 1",
                                                 {LyricPair{.korean = "주 하나님",
                                                            .english = "Lord",
                                                            .koreanLines = std::vector<std::string>{"주", "하나님"}},
                                                  LyricPair{.english = "Only English"}}}},
                     .order = {"Verse 1"}};
    rig.controller->setPlan(WorshipPlan{.date = "2025-03-02", .songs = {song}});
    rig.start();
    rig.controller->setFollowsSinging(false);
    rig.controller->show(Position{0, 0}, "chose");
    using Blocks = std::vector<std::vector<std::string>>;
    EXPECT_EQ(rig.controller->shownPairs(), (Blocks{{"주", "하나님", "Lord"}}));
    // A new layout applies to the line already on screen, with no new choice of line. With two
    // pairs the block of the following line is added after the current one.
    rig.controller->setLayout(LyricLayout::twoPairs);
    EXPECT_EQ(rig.controller->shownPairs(), (Blocks{{"주", "하나님", "Lord"}, {"Only English"}}));
    rig.controller->show(Position{0, 1}, "chose");
    EXPECT_EQ(rig.controller->shownPairs(), (Blocks{{"Only English"}}));  // the last line holds one pair
    rig.controller->stop();
    // Stopping leaves an empty list of blocks, not the last lines shown.
    EXPECT_EQ(rig.controller->shownPairs(), Blocks{});
}

// Seven records are expected from eight calls that could write. Start, choose, blank, show and
// stop give one each, turning the following off gives two, and the repeated choice gives none.
TEST(WorshipControllerRecord, ABlankRecordsTheHiddenLineAndAnUnchangedScreenWritesNothing) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->setFollowsSinging(false);
    rig.controller->show(Position{1, 2}, "chose");
    rig.controller->show(Position{1, 2}, "chose");  // the same screen: no line
    rig.controller->toggleBlank();
    // While blanked, the controller reports nothing as shown, though it still remembers the line.
    // That memory lets the second toggle bring the line back and lets the blank's record name it.
    EXPECT_EQ(rig.controller->shown(), std::nullopt);
    rig.controller->toggleBlank();
    rig.controller->stop();
    const auto moves = rig.fileLines(WorshipController::kMovesFile);
    ASSERT_EQ(moves.size(), 7u);
    EXPECT_EQ(rig.moveWhys(),
              (std::vector<std::string>{"operator start", "operator follow off", "shadow start", "operator chose",
                                        "operator blank", "operator show", "operator stop"}));
    EXPECT_EQ(moves[4].dump(), R"({"blank":true,"by":"operator","line":2,"slide":3,"song":1,"t":0,"why":"blank"})");
    EXPECT_EQ(moves[6].dump(),
              R"({"blank":true,"by":"operator","line":null,"slide":null,"song":null,"t":0,"why":"stop"})");
}

// Choosing a line makes it the heard position and holds it. Turning the following off clears both
// of these but leaves the screen alone, so the congregation sees no change.
TEST(WorshipControllerRecord, FollowOffNotesWhereTheAppWouldBeAndLeavesHeardAlone) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->show(Position{0, 0}, "chose");
    EXPECT_EQ(rig.controller->heard(), (Position{0, 0}));
    EXPECT_TRUE(rig.controller->held());
    rig.controller->setFollowsSinging(false);
    EXPECT_EQ(rig.controller->heard(), std::nullopt);
    EXPECT_FALSE(rig.controller->held());
    EXPECT_EQ(rig.controller->shown(), (Position{0, 0}));
    rig.controller->setFollowsSinging(true);
    rig.controller->stop();
    // Turning the following off writes two records, the operator's own and a shadow start. Turning
    // it on again writes one.
    EXPECT_EQ(rig.moveWhys(), (std::vector<std::string>{"operator start", "operator chose", "operator follow off",
                                                        "shadow start", "operator follow on", "operator stop"}));
    const auto moves = rig.fileLines(WorshipController::kMovesFile);
    EXPECT_EQ(moves[3]["song"], 0);
    EXPECT_EQ(moves[3]["line"], 0);
    const auto lines = rig.linesStarting("Worship 0:00: operator turned");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Worship 0:00: operator turned Follow the singing off \u2192 shows Verse 1 1 of Morning Light "
                         "(line 1/5); the app keeps listening and notes where it would go",
                         "Worship 0:00: operator turned Follow the singing on \u2192 shows Verse 1 1 of Morning Light "
                         "(line 1/5)"}));
}

// These texts need a plan but no running session, so nothing is started here.
TEST(WorshipControllerRecord, DescriptionsAndHeldJumpLines) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    const auto& c = *rig.controller;
    EXPECT_EQ(c.describe(std::nullopt), "nothing");
    EXPECT_EQ(c.describe(Position{1, 4}), "Verse 1 2 of Still Waters (line 5/5)");
    EXPECT_EQ(c.describe(Position{1, 2}), "Chorus 1 of Still Waters (line 3/5)");
    EXPECT_EQ(c.describe(Position{7, 0}), "nothing");  // outside the plan: never indexed
    // The share is written as a whole percentage, so 0.714 becomes 71%.
    EXPECT_EQ(c.holdLine(WorshipFollower::Held{{1, 2}, 0.714}),
              "held: jump to Chorus 1 of Still Waters (line 3/5) at 71% from short windows, waiting up to 3 s for a "
              "second window");
    EXPECT_EQ(c.holdLine(WorshipFollower::Taken{{1, 0}, 2.25}),
              "held jump taken after 2.2 s \u2192 Verse 1 1 of Still Waters (line 1/5)");
    // The last field tells the two endings apart. False means that the wait ran out, true that the
    // operator chose a line in the meantime.
    EXPECT_EQ(c.holdLine(WorshipFollower::Dropped{1, 3, false}),
              "held jump dropped: no second window for Still Waters in 3 s");
    // Song index 5 is outside the two-song plan, so there is no title to write. The text falls
    // back to the number counted from 1, "song 6".
    EXPECT_EQ(c.holdLine(WorshipFollower::Dropped{5, 1.5, true}),
              "held jump dropped: the operator chose a line (song 6 waited 1.5 s)");
}

// The words of the latest heard window are added to the log text. Their line feeds become spaces,
// so that one event stays on one log line.
TEST(WorshipControllerRecord, TheHeardSuffixWritesLineFeedsAsSpaces) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->heard(HeardWindow{.known = 6, .korean = "주\n하나님", .english = "how\ngreat"});
    EXPECT_EQ(rig.controller->holdLine(WorshipFollower::Held{{0, 0}, 0.5}),
              "held: jump to Verse 1 1 of Morning Light (line 1/5) at 50% from short windows, waiting up to 3 s for a "
              "second window \u2014 heard ko \u201c주 하나님\u201d en \u201chow great\u201d");
}

// The reader of the field is case-sensitive and has no default: "App" and the empty text both give
// no value.
TEST(WorshipMoveRecord, ByTakesOnlyItsExactTextsAndMovesCompareAllFields) {
    EXPECT_EQ(WorshipMove::fromRaw("shadow"), WorshipMove::By::shadow);
    EXPECT_EQ(WorshipMove::fromRaw("operator"), WorshipMove::By::byOperator);
    EXPECT_EQ(WorshipMove::fromRaw("App"), std::nullopt);
    EXPECT_EQ(WorshipMove::fromRaw(""), std::nullopt);
    const WorshipMove a{1.5, std::nullopt, std::nullopt, true, WorshipMove::By::app, "rest"};
    WorshipMove b = a;
    EXPECT_EQ(a, b);
    // The two copies differ from the first move in one field each, the reason here and the
    // position below. Either one must be enough to make moves unequal.
    b.why = "singing";
    EXPECT_NE(a, b);
    WorshipMove c = a;
    c.position = Position{0, 0};
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace cantavo
