// The worship controller as the session controller reaches it: the crash resume's plan, place and
// description, and the worship state the idle stop's marks carry.
#include <gtest/gtest.h>

#include "checks/InputChecksController.h"
#include "controller/ControllerRig.h"
#include "controller/WorshipControl.h"
#include "core/Files.h"
#include "worship/control/WorshipController.h"
#include "worship/listening/HeldDecoder.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using Position = controller::WorshipResume::Position;

// Checks the worship controller through the narrower interface that the session controller uses,
// and through the marks of the input checks. WorshipRig joins a real WorshipController to that
// interface and puts the same object in both places of the context where worship is looked up. The
// first test calls the interface directly: it loads a plan from disk, tests positions and shows a
// line. The second changes the worship controller and reads the change back from the marks. This
// plan serves both: two songs of three lines each, two in Verse 1 and one in Chorus, so valid
// positions run from {0, 0} to {1, 2}.
WorshipPlan twoSongs() {
    auto song = [](std::string title) {
        return WorshipSong{
            .title = std::move(title),
            .sections = {WorshipSection{"Verse 1",
                                        {LyricPair{.english = "Come and see me now"},
                                         LyricPair{.korean = "주 하나님", .english = "Run to the hill"}}},
                         WorshipSection{"Chorus", {LyricPair{.english = "Bow low you all"}}}},
            .order = {"Verse 1", "Chorus"}};
    };
    return WorshipPlan{.date = "2025-03-02", .songs = {song("Morning Light"), song("Still Waters")}};
}

struct WorshipRig {
    // Declared first so that it is destroyed last: the worship controller is built on this rig's
    // executor, settings and log.
    ControllerRig rig;
    std::shared_ptr<WorshipController> worship;
    std::shared_ptr<controller::WorshipControl> control;

    WorshipRig() {
        WorshipController::Services services;
        services.log = &rig.log;
        // An empty library and a save that does nothing keep the tests to the plans they load or
        // set themselves.
        services.library = [] { return std::vector<LibrarySong>(); };
        services.savePlan = [](const WorshipPlan&) {};
        services.listener.log = &rig.log;
        worship = WorshipController::make(rig.executor, *rig.settings, services);
        control = std::make_shared<controller::WorshipControl>(worship);
        // The hook only stores the assignment, which takes effect for a controller made later
        // through the rig. The first test makes none and talks to `control` alone.
        rig.adjust = [this](CantavoViewModel::Context& context) {
            context.worship = control;
            context.surroundings.worship = control;
        };
    }
    ~WorshipRig() {
        // Stops listening and then lets the remaining tasks finish while the executor and the log
        // they use still exist.
        worship->stop();
        rig.executor.runUntilIdle();
    }
};

TEST(WorshipControlTest, ACrashResumeReadsThePlanAndPutsBackOnlyALineItHolds) {
    WorshipRig w;
    const auto file = w.rig.temp / "worship-plan.json";
    files::writeAtomically(file, twoSongs().json());
    // JSON cut off after a key, as a file that was only partly written would look.
    files::writeAtomically(w.rig.temp / "broken.json", "{\"date\":");

    EXPECT_EQ(w.control->loadPlan(w.rig.temp / "missing.json", false), std::nullopt);
    EXPECT_EQ(w.control->loadPlan(w.rig.temp / "broken.json", false), std::nullopt);
    // Neither the missing nor the broken file may leave a plan behind.
    EXPECT_FALSE(w.control->hasPlan());
    const auto facts = w.control->loadPlan(file, true);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->date, "2025-03-02");
    EXPECT_EQ(facts->songs, 2);
    EXPECT_EQ(w.worship->plan(), twoSongs());

    EXPECT_TRUE(w.control->holds(Position{1, 2}));
    EXPECT_FALSE(w.control->holds(Position{1, 3}));
    EXPECT_FALSE(w.control->holds(Position{2, 0}));
    EXPECT_FALSE(w.control->holds(Position{-1, 0}));
    EXPECT_EQ(w.control->describe(Position{1, 1}), "Verse 1 2 of Still Waters (line 2/3)");
    EXPECT_EQ(w.control->describe(std::nullopt), "nothing");

    w.control->start(std::make_shared<testing::HeldDecoder>(), w.rig.temp / "Session", "", false);
    w.rig.executor.runUntilIdle();
    EXPECT_FALSE(w.control->followsSinging());  // the launch asked for Follow the singing off
    // There is no song 5, so the request is dropped and nothing is shown.
    w.control->show(Position{5, 0}, "crash resume");
    EXPECT_EQ(w.control->shown(), std::nullopt);
    w.control->show(Position{1, 1}, "crash resume");
    EXPECT_EQ(w.control->shown(), (Position{1, 1}));
    // One lyric pair gives one group, with the Korean line before the English one.
    EXPECT_EQ(w.control->shownLyrics(), (std::vector<std::vector<std::string>>{{"주 하나님", "Run to the hill"}}));
    EXPECT_EQ(w.control->sessionPlanFile(), w.rig.temp / "Session" / "worship-plan.json");
    EXPECT_TRUE(w.control->isListening());
}

TEST(WorshipControlTest, TheIdleStopsMarksCarryWorshipsState) {
    WorshipRig w;
    auto& c = w.rig.make();
    auto checks = c.inputChecks();
    // Before a plan is set there is no shown line, and the mark already has a style.
    EXPECT_FALSE(checks->lineMark().shownLyric);
    EXPECT_EQ(checks->operatorMark().style, "lower");

    w.worship->setPlan(twoSongs());
    // Set before the start, so that following is off from the beginning; the heard line stays
    // empty below.
    w.worship->setStartsManual(true);
    w.control->start(std::make_shared<testing::HeldDecoder>(), std::nullopt, "", false);
    w.rig.executor.runUntilIdle();
    w.worship->show(WorshipController::Position{1, 2}, "chose");
    w.worship->setLayout(LyricLayout::twoPairs);
    w.worship->setListening(WorshipController::Listening::english);
    w.worship->setFocusSong(1);
    auto line = checks->lineMark();
    EXPECT_EQ(line.shownLyric, (InputChecksController::LyricPosition{1, 2}));
    EXPECT_FALSE(line.heardLyric);  // Follow the singing is off
    auto mark = checks->operatorMark();
    EXPECT_TRUE(mark.worshipOn);
    EXPECT_EQ(mark.layout, "twoPairs");
    EXPECT_EQ(mark.listening, "english");
    EXPECT_EQ(mark.focusSong, 1);
    // The test does not set a size, so this is the one the controller begins with.
    EXPECT_EQ(mark.lyricSize, 60);
    EXPECT_FALSE(mark.operatorBlank);
    w.worship->toggleBlank();
    EXPECT_TRUE(checks->operatorMark().operatorBlank);
    // Blanking also takes the lyric out of the line mark, although its position was {1, 2} just
    // before.
    EXPECT_FALSE(checks->lineMark().shownLyric);
    w.worship->choose(WorshipSong::Cue{0, "Intro"}, 0);
    // The plan has no section called Intro, so the choice has no lyric to show; the mark carries
    // the cue's name instead.
    EXPECT_EQ(checks->operatorMark().cueBlank, std::optional<std::string>("Intro"));
}

}  // namespace
}  // namespace cantavo
