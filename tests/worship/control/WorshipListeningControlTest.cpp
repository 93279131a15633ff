// Starting and stopping worship listening, the heard windows, and the steps on the worship clock:
// real listener, scripted decoder, manual executor.
#include <gtest/gtest.h>

#include <algorithm>

#include "worship/control/ControlRig.h"

namespace cantavo {
namespace {

using testing::ControlRig;
using testing::sung;
using Position = WorshipController::Position;

// The calls are taken once into a local, so both ends of the count belong to the same list even if
// the decoder is called again meanwhile.
int callsIn(testing::HeldDecoder& decoder, const std::string& language) {
    const auto calls = decoder.calls();
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.language == language; }));
}

// With no English in its only pair, this plan needs Korean alone, and the controller picks the
// languages to decode from that.
WorshipPlan koreanPlan() {
    WorshipSong song{.title = "하늘",
                     .sections = {WorshipSection{"Verse 1", {LyricPair{.korean = "하늘 문을 여시네"}}}},
                     .order = {"Verse 1"}};
    return WorshipPlan{.date = "2025-03-02", .songs = {song}};
}

WorshipPlan bothLanguagesPlan() {
    WorshipPlan plan = koreanPlan();
    plan.songs.push_back(testing::rigSong());
    return plan;
}

// The second start finds worship already on and does nothing: there is still one set of log lines
// and one start record. In the song lines, 3 counts the distinct lines and 5 the planned ones,
// with the repeated verse counted again.
TEST(WorshipControllerStart, TheStartLogsThePlanAndRecordsTheStartOnce) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.start();
    EXPECT_EQ(rig.linesStarting("Worship"),
              (std::vector<std::string>{
                  "Worship started: 2025-03-02, 2 songs (Morning Light: 5 lines; Still Waters: 5 lines); layout pair; "
                  "windows 5 s every 1.0 s in English only; show 1 ahead, next at 0.4, jump at 0.6, blank after 45 s; "
                  "level 0 dB auto; windows kept in the session folder",
                  "Worship song 1, Morning Light: 2 sections (V1 C), 3 lines, 5 planned",
                  "Worship song 2, Still Waters: 2 sections (V1 C), 3 lines, 5 planned"}));
    EXPECT_EQ(rig.moveWhys(), std::vector<std::string>{"operator start"});
    EXPECT_TRUE(rig.controller->isOn());
    EXPECT_TRUE(rig.controller->feed().isListening());
}

TEST(WorshipControllerStart, TheStartLineFollowsTheInputTheFilesAndTheFlag) {
    struct Case {
        const char* name;
        WorshipPlan plan;
        bool levels;
        bool autoGain;
        bool folder;
        bool manual;
        std::string engine;
        std::string tail;  // the start line after the plan's piece
    };
    // A song with a title but no sections needs no language. Listening then falls back to both
    // languages instead of to none.
    const WorshipPlan silent{.date = "2025-03-02", .songs = {WorshipSong{.title = "Silence"}}};
    const std::vector<Case> cases = {
        {"Korean only, no level", koreanPlan(), false, false, true, false, "",
         "windows 5 s every 1.0 s in Korean only; show 1 ahead, next at 0.4, jump at 0.6, blank after 45 s; windows "
         "kept in the session folder"},
        {"automatic level, no folder, manual", testing::twoSongPlan(), true, true, false, true, "Enhanced (S2)",
         "windows 5 s every 1.0 s in English only, Enhanced (S2); show 1 ahead, next at 0.4, jump at 0.6, blank after "
         "45 s; level 0 dB auto; Follow the singing off (--worship-manual)"},
        {"no languages needed: both are heard", silent, true, false, true, false, "",
         "windows 5 s every 1.0 s in Korean and English; show 1 ahead, next at 0.4, jump at 0.6, blank after 45 s; "
         "level \u22122 dB; windows kept in the session folder"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ControlRig rig;
        rig.controller->setLayout(LyricLayout::twoPairs);
        // The manual level shows up in the third case as −2 dB. In the second case auto level is
        // switched on after it and the line says 0 dB, and in the first the input has no level, so
        // that piece is missing.
        rig.controller->gain().setManualDb(-2);
        rig.controller->setAutoLevel(k.autoGain);
        rig.controller->setPlan(k.plan);
        rig.controller->setStartsManual(k.manual);
        rig.controller->start(rig.decoder, k.folder ? std::optional(rig.folder) : std::nullopt, k.engine, k.levels);
        rig.executor.runUntilIdle();
        const auto start = rig.linesStarting("Worship started");
        ASSERT_EQ(start.size(), 1u);
        EXPECT_NE(start[0].find("; layout twoPairs; "), std::string::npos) << start[0];
        // The piece before this point names the plan's songs and differs from case to case, so the
        // comparison begins at the windows.
        EXPECT_EQ(start[0].substr(start[0].find("windows 5 s")), k.tail);
        // A window is 5 s long, so six seconds of audio are enough to have at least one decoded.
        rig.hear(6);
        // The plan without lyrics is expected to be decoded in both languages. The English plan
        // must give no Korean calls, and the Korean plan no English ones.
        EXPECT_EQ(callsIn(*rig.decoder, "ko") > 0, k.plan.songs[0].title != "Morning Light");
        EXPECT_EQ(callsIn(*rig.decoder, "en") > 0, k.plan.songs[0].title != koreanPlan().songs[0].title);
    }
}

// Without a plan the start gives up before it touches the disk: not even the session folder is
// made.
TEST(WorshipControllerStart, WithoutAPlanNothingStartsAndNothingIsLogged) {
    ControlRig rig;
    rig.start();
    EXPECT_FALSE(rig.controller->isOn());
    EXPECT_TRUE(rig.linesStarting("Worship").empty());
    EXPECT_FALSE(std::filesystem::exists(rig.folder));
}

// A manual start writes the same pair of records as turning the following off by hand, right after
// the start's own record.
TEST(WorshipControllerStart, StartingManualWritesThreeMovesAtOnce) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.controller->setStartsManual(true);
    rig.start(true);
    EXPECT_FALSE(rig.controller->followsSinging());
    EXPECT_EQ(rig.moveWhys(), (std::vector<std::string>{"operator start", "operator follow off", "shadow start"}));
    const auto start = rig.linesStarting("Worship started");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_TRUE(start[0].ends_with("; windows kept in the session folder; Follow the singing off (--worship-manual)"))
        << start[0];
    rig.controller->stop();
    // Manual applies to one run. Stopping puts the following back on.
    EXPECT_TRUE(rig.controller->followsSinging());
}

TEST(WorshipControllerStart, AKoreanOnlyPlanIsDecodedInKoreanOnly) {
    ControlRig rig;
    rig.controller->setPlan(koreanPlan());
    rig.start();
    rig.hear(6);
    EXPECT_GT(callsIn(*rig.decoder, "ko"), 0);
    EXPECT_EQ(callsIn(*rig.decoder, "en"), 0);
    const auto start = rig.linesStarting("Worship started");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NE(start[0].find("windows 5 s every 1.0 s in Korean only;"), std::string::npos) << start[0];
}

// The plan has songs in both languages, so it would be decoded in both. The lack of Korean calls
// can therefore come from the operator's choice alone, and the log line says so.
TEST(WorshipControllerStart, TheOperatorsEnglishIsDecodedAloneAndSaidToBeTheirChoice) {
    ControlRig rig;
    rig.controller->setPlan(bothLanguagesPlan());
    rig.start();
    rig.controller->setListening(WorshipController::Listening::english);
    // The clock moves before any audio is given, because the count of Korean calls has to be zero
    // from the first window on.
    rig.executor.advance(Seconds(0.5));
    rig.hear(6);
    EXPECT_EQ(callsIn(*rig.decoder, "ko"), 0);
    EXPECT_GT(callsIn(*rig.decoder, "en"), 0);
    EXPECT_EQ(rig.linesStarting("Worship 0:00: listening"),
              std::vector<std::string>{"Worship 0:00: listening in English only (the operator's choice)"});
}

// A result that arrives after the stop belongs to a run that is over. It must reach neither the
// windows file nor the follower, and the next run must not pick it up either.
TEST(WorshipControllerStart, AWindowOfAStoppedRunChangesNothing) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.decoder->holds = true;
    rig.start();
    const std::vector<float> chunk(1'600, 0.5f);
    // Fifty chunks of 0.1 s make 5 s, exactly one window, and so start a first decoding.
    for (int i = 0; i < 50; ++i) rig.controller->feed().yield(chunk);
    rig.controller->feed().waitUntilDelivered();
    // The stop has to come while the decoder is busy. Without this wait it could come before the
    // decoding began, and there would be no late result to test.
    rig.decoder->waitForCalls(1);
    rig.controller->stop();
    rig.decoder->release();
    rig.decoder->release();
    rig.executor.runUntilIdle();
    rig.controller->setStartsManual(false);
    // A second run gives the late window somewhere wrong to land, so both checks below look at the
    // state after this start.
    rig.start();
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.fileLines(WorshipController::kWindowsFile).empty());
    EXPECT_TRUE(rig.controller->follower()->windows().empty());
}

// Statistics are due by the audio heard, not by the time passed. After 59 s there are none, and at
// 61 s the first line comes.
TEST(WorshipControllerSteps, StatisticsComeAfterAMinuteOfAudioAndNeverWhileTheInputStalls) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.hear(59);
    rig.executor.advance(Seconds(0.5));
    EXPECT_TRUE(rig.linesStarting("Worship listening").empty());
    rig.hear(2);
    rig.executor.advance(Seconds(0.5));
    // The first window is full at 5 s and another follows each second up to 61 s, which gives 61 -
    // 5 + 1 = 57.
    EXPECT_EQ(rig.linesStarting("Worship listening"),
              std::vector<std::string>{
                  "Worship listening (English only): 57 windows decoded, 0 skipped (decoding behind); window median "
                  "0.00 s, slowest 0.00 s; English 0.00 s (encoder 0.00, decoding 0.00); level 0 dB auto"});
    // Two minutes pass on the executor without audio. No second line appears, and the worship
    // clock stays at 61 because it follows the sound.
    rig.executor.advance(Seconds(120));
    EXPECT_EQ(rig.linesStarting("Worship listening").size(), 1u);
    EXPECT_EQ(rig.controller->clock(), 61);
    rig.controller->stop();
    rig.executor.runUntilIdle();
    const auto lines = rig.lines();
    auto stopped =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Worship stopped"); });
    // Both iterators are checked before they are read: the stop line must exist, and a line must
    // follow it.
    ASSERT_NE(stopped, lines.end());
    EXPECT_EQ(*stopped, "Worship stopped after 2 min, 0 distinct lines shown");
    ASSERT_NE(stopped + 1, lines.end());
    // The last part covers what came after the previous statistics. No window was decoded since
    // then, so it reports 0, not the 57 again.
    EXPECT_TRUE((stopped + 1)->starts_with("Worship listening (last part): 0 windows decoded")) << *(stopped + 1);
}

TEST(WorshipControllerSteps, TheNextLineIsLoggedAndRecordedByTheAppOrTheShadow) {
    for (const bool follows : {true, false}) {
        ControlRig rig;
        rig.controller->setPlan(testing::twoSongPlan());
        rig.start();
        rig.controller->show(Position{0, 0}, "chose");
        rig.controller->setFollowsSinging(follows);
        if (!follows) rig.controller->show(Position{0, 0}, "chose");
        rig.controller->heard(sung(10, "runtot"));
        rig.controller->advance(10);
        EXPECT_EQ(rig.controller->follower()->position(), (Position{0, 1})) << follows;
        const std::string shows = follows ? "shows" : "the app would show";
        EXPECT_EQ(rig.linesStarting("Worship 0:10"),
                  std::vector<std::string>{"Worship 0:10: " + shows +
                                           " Chorus 1 of Morning Light (line 3/5) (heard the next line, 40%) \u2014 "
                                           "heard ko \u201c\u201d en \u201cruntot\u201d"});
        const auto whys = rig.moveWhys();
        EXPECT_EQ(whys.back(), follows ? "app next 0.40" : "shadow next 0.40");
        // The display runs one line ahead of the sung line.
        EXPECT_EQ(rig.controller->shown(), (follows ? Position{0, 2} : Position{0, 0}));
    }
}

// A cue blanks the screen until the singing starts. Sound that was already there when the cue was
// chosen doesn't count, so one step without a new window has to come first.
TEST(WorshipControllerSteps, ACueBlankLiftsOnlyWhenSingingFollowsAQuietStep) {
    struct Step {
        double t;
        const char* heard;  // nullptr: no new window
        bool blank;
    };
    // In the second case the window at 10 s is old by the step at 20 s, which makes that step
    // quiet, and the singing at 21 s lifts the blank. The third begins with a quiet step, so the
    // first window after it is enough.
    const std::vector<std::vector<Step>> cases = {
        // Singing straight through the cue keeps the screen blank.
        {{10, "runtothehill", true}, {11, "runtothehill", true}, {12, "runtothehill", true}},
        // A quiet step, then singing.
        {{10, "runtothehill", true}, {20, nullptr, true}, {21, "runtothehill", false}},
        {{10, nullptr, true}, {11, "runtothehill", false}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ControlRig rig;
        rig.controller->setPlan(testing::twoSongPlan());
        rig.start();
        rig.controller->choose(WorshipSong::Cue{1, "Intro"}, 0);
        ASSERT_EQ(rig.controller->cueBlank(), std::optional<std::string>("Intro"));
        EXPECT_EQ(rig.linesStarting("Worship 0:00: operator chose"),
                  std::vector<std::string>{"Worship 0:00: operator chose Intro of Morning Light \u2192 blank until the "
                                           "singing starts, then Verse 1 2 of Morning Light (line 2/5)"});
        for (const auto& step : cases[i]) {
            // With no words only the step runs and no window is handed over. That absence is what
            // makes the step quiet.
            if (step.heard) rig.controller->heard(sung(step.t, step.heard));
            rig.controller->advance(step.t);
            EXPECT_EQ(!rig.controller->shown().has_value(), step.blank) << "case " << i << " at " << step.t;
        }
        if (!cases[i].back().blank) {
            // The blank lifts onto the cue's own line, index 1, and not one line ahead of it.
            EXPECT_EQ(rig.controller->shown(), (Position{0, 1}));
            EXPECT_EQ(rig.moveWhys().back(), "app after cue");
        }
    }
}

TEST(WorshipControllerSteps, StopWritesTheStopMoveLastAndClosesTheFiles) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->show(Position{0, 0}, "chose");
    rig.controller->stop();
    rig.controller->show(Position{0, 1}, "chose");  // off: nothing reaches the file
    // The choice made after the stop is missing here, which keeps the stop as the last record of
    // the run.
    EXPECT_EQ(rig.moveWhys(), (std::vector<std::string>{"operator start", "operator chose", "operator stop"}));
    EXPECT_FALSE(rig.controller->isOn());
    EXPECT_FALSE(rig.controller->feed().isListening());
    // The path of the session's plan can still be asked for after the stop.
    EXPECT_EQ(rig.controller->sessionPlanFile(), rig.folder / "worship-plan.json");
}

}  // namespace
}  // namespace cantavo
