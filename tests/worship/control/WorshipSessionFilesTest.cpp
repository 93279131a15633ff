// The worship files of a session folder read back as a later reader would, and the text builders
// of the worship log lines.
#include <gtest/gtest.h>

#include "core/Process.h"
#include "worship/control/ControlRig.h"

namespace cantavo {
namespace {

using testing::ControlRig;
using Position = WorshipController::Position;

// These tests drive a WorshipController through ControlRig and check what it leaves behind: the
// windows and moves files, the plan file and the log. The first three run whole services, with the
// plan set before the start, once in a folder that works, once in one that can't be made and once
// with a moves file that refuses writes. The others call the controller's static text builders
// directly, with no service running, and compare their results with exact expected values, so a
// change of wording or rounding there shows up here.
TEST(WorshipSessionFiles, EveryLineReadsBackWithSortedKeysAndASecondStartAppends) {
    ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    // The first window gives no end, so its t is the known time, 6.25. The next gives end 6.5
    // beside known 7, and its t is 6.5. That window also leaves out the Korean text and both
    // scores, which are written as an empty string and zeros, not dropped.
    rig.controller->heard(HeardWindow{
        .known = 6.25, .korean = "주", .koreanLogprob = -0.3f, .english = "how \"great\"", .englishLogprob = -1.1f});
    rig.controller->heard(HeardWindow{.known = 7, .english = "x", .end = 6.5});
    rig.controller->show(Position{1, 0}, "chose");
    rig.controller->stop();

    // The second plan has one song fewer, so the plan file at the end tells a replaced plan from
    // an appended or stale one. The line files must instead keep the first service's lines: the
    // moves read start, chose, stop, start, stop.
    WorshipPlan later = testing::twoSongPlan();
    later.songs.pop_back();
    rig.controller->setPlan(later);
    rig.start();
    rig.controller->stop();

    const auto script =
        "import json, sys\n"
        "folder = sys.argv[1]\n"
        "for name in ('worship-windows.jsonl', 'worship-moves.jsonl'):\n"
        "    data = open(folder + '/' + name, 'rb').read().decode('utf-8')\n"
        "    assert data.endswith('\\n')\n"
        "    for text in data.split('\\n')[:-1]:\n"
        "        pairs = json.loads(text, object_pairs_hook=list)\n"
        "        keys = [k for k, v in pairs]\n"
        "        assert keys == sorted(keys), keys\n"
        "        print(name, ' '.join(keys), json.dumps(dict(pairs), sort_keys=True))\n";
    // An assertion that fails in the script ends Python with a nonzero code, and its error text
    // names the keys out of order.
    const auto result = runProcess({"python3", "-c", script, rig.folder.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_EQ(
        result.output,
        "worship-windows.jsonl en en_lp known ko ko_lp t {\"en\": \"how \\\"great\\\"\", \"en_lp\": -1.1, "
        "\"known\": 6.25, \"ko\": \"\\uc8fc\", \"ko_lp\": -0.3, \"t\": 6.25}\n"
        "worship-windows.jsonl en en_lp known ko ko_lp t {\"en\": \"x\", \"en_lp\": 0, \"known\": 7, \"ko\": \"\", "
        "\"ko_lp\": 0, \"t\": 6.5}\n"
        "worship-moves.jsonl blank by line slide song t why {\"blank\": true, \"by\": \"operator\", \"line\": null, "
        "\"slide\": null, \"song\": null, \"t\": 0, \"why\": \"start\"}\n"
        "worship-moves.jsonl blank by line slide song t why {\"blank\": false, \"by\": \"operator\", \"line\": 0, "
        "\"slide\": 1, \"song\": 1, \"t\": 0, \"why\": \"chose\"}\n"
        "worship-moves.jsonl blank by line slide song t why {\"blank\": true, \"by\": \"operator\", \"line\": null, "
        "\"slide\": null, \"song\": null, \"t\": 0, \"why\": \"stop\"}\n"
        "worship-moves.jsonl blank by line slide song t why {\"blank\": true, \"by\": \"operator\", \"line\": null, "
        "\"slide\": null, \"song\": null, \"t\": 0, \"why\": \"start\"}\n"
        "worship-moves.jsonl blank by line slide song t why {\"blank\": true, \"by\": \"operator\", \"line\": null, "
        "\"slide\": null, \"song\": null, \"t\": 0, \"why\": \"stop\"}\n");

    // The plan file holds the later plan, as the plan reader takes it.
    const auto plan = WorshipPlan::fromJson(files::read(rig.folder / "worship-plan.json"));
    // Stops the test here when the plan can't be parsed, as the next line dereferences it.
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, later);
}

TEST(WorshipSessionFiles, AnUnwritableFolderLogsEachOpenerOnceAndListeningRuns) {
    ControlRig rig;
    // A folder inside a plain file can never be made, whoever runs the test.
    files::writeAtomically(rig.temp / "taken", "");
    // The folder has to change before the start, because the start is when the controller tries to
    // open its files there.
    rig.folder = rig.temp / "taken" / "Session";
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->show(Position{0, 0}, "chose");
    EXPECT_TRUE(rig.controller->isOn());
    // The prefix takes in both the windows and the moves messages, so a count of two means one for
    // each file, even though a move was shown after the start. The messages name only the last
    // part of the folder path, Session.
    const auto problems = rig.linesStarting("Worship: the");
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[0].starts_with("Worship: the windows can't be kept in Session: ")) << problems[0];
    EXPECT_TRUE(problems[1].starts_with("Worship: the moves can't be kept in Session: ")) << problems[1];
    const auto start = rig.linesStarting("Worship started");
    ASSERT_EQ(start.size(), 1u);
    // The start line may claim that windows are kept only when their file could be opened.
    EXPECT_FALSE(start[0].ends_with("windows kept in the session folder"));
    EXPECT_EQ(rig.controller->sessionPlanFile(), std::nullopt);
}

TEST(WorshipSessionFiles, AFailedAppendLogsOnceClosesThatFileAndTheServiceGoesOn) {
    ControlRig rig;
    // The folder must exist before the link can be placed in it, and the link must be there before
    // the start, so that the controller opens it as its moves file.
    std::filesystem::create_directories(rig.folder);
    // On Linux /dev/full opens normally but fails each write as if the disk were full, so this
    // reaches the append failure and not the opening failure of the test above.
    std::filesystem::create_symlink("/dev/full", rig.folder / "worship-moves.jsonl");
    rig.controller->setPlan(testing::twoSongPlan());
    rig.start();
    rig.controller->show(Position{0, 0}, "chose");
    rig.controller->show(Position{0, 1}, "chose");
    rig.controller->heard(HeardWindow{.known = 6, .english = "heard"});
    EXPECT_EQ(rig.controller->shown(), (Position{0, 1}));
    const auto problems = rig.linesStarting("Worship: the moves");
    // The start already writes a move, and two more follow from show. One message for the three
    // shows that the file is given up after its first failure.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("Worship: the moves can't be kept any longer in Session: ")) << problems[0];
    // The windows file is separate and still takes its line after the moves file has been closed.
    EXPECT_EQ(rig.fileLines(WorshipController::kWindowsFile).size(), 1u);
}

TEST(WorshipSessionFiles, MoveLinesWriteNullsAndAnOutsideSongWithoutASlide) {
    // With no position, song and line are null but their keys stay, so a reader finds the same
    // seven keys in each move.
    EXPECT_EQ(
        WorshipController::moveLine(WorshipMove{2.5, std::nullopt, std::nullopt, true, WorshipMove::By::app, "rest"}),
        "{\"blank\":true,\"by\":\"app\",\"line\":null,\"slide\":null,\"song\":null,\"t\":2.5,\"why\":\"rest\"}\n");
    EXPECT_EQ(WorshipController::moveLine(
                  WorshipMove{3, Position{9, 2}, std::nullopt, false, WorshipMove::By::shadow, "plan changed"}),
              "{\"blank\":false,\"by\":\"shadow\",\"line\":2,\"slide\":null,\"song\":9,\"t\":3,\"why\":\"plan "
              "changed\"}\n");
    // JSON has no way to write NaN, so such a window gives no line at all.
    EXPECT_EQ(WorshipController::windowLine(HeardWindow{.known = std::nan("")}), std::nullopt);
}

TEST(WorshipSessionFiles, ClockTextsSlideNumbersAndLanguageNames) {
    // Seconds are cut, not rounded: 59.99 stays 0:59 and never shows as 1:00 early.
    EXPECT_EQ(WorshipController::clockText(59.99), "0:59");
    EXPECT_EQ(WorshipController::clockText(600), "10:00");
    WorshipSong song = testing::rigSong();
    song.cues = std::vector<WorshipSong::Cue>{{0, "Intro"}, {3, "Interlude"}};
    EXPECT_EQ(WorshipController::slideNumber(0, song), 2);
    EXPECT_EQ(WorshipController::slideNumber(2, song), 4);
    EXPECT_EQ(WorshipController::slideNumber(3, song), 6);
    EXPECT_EQ(WorshipController::languageNames({"en"}), "English only");
    EXPECT_EQ(WorshipController::languageNames({"ko", "en"}), "Korean and English");
    EXPECT_EQ(WorshipController::languageNames({}), "");
    EXPECT_EQ(WorshipController::languagesOf(WorshipPlan{}), std::vector<std::string>{});
}

TEST(WorshipSessionFiles, TheHeardPairKeepsOnlyTextThatReadsAsLyrics) {
    struct Case {
        const char* korean;
        const char* english;
        std::optional<LyricPair> pair;
    };
    // Each language is trimmed and judged by itself, so one side can survive alone. When neither
    // does, as with a single syllable beside digits, the result is no pair rather than an empty
    // one.
    const std::vector<Case> cases = {
        {"주", "123 ?!", std::nullopt},
        {"  주님  \n", "", LyricPair{.korean = "주님"}},
        {"", " amazing grace ", LyricPair{.english = "amazing grace"}},
        {"", "la la la la la la la la", std::nullopt},  // a repetition loop
        {"하나님", "Ünïcode", LyricPair{.korean = "하나님", .english = "Ünïcode"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorshipController::heardPair(HeardWindow{.korean = c.korean, .english = c.english}), c.pair)
            << c.korean << "|" << c.english;
    }
    EXPECT_EQ(WorshipController::heardPair(std::nullopt), std::nullopt);
}

TEST(WorshipSessionFiles, SongSummariesCountWithoutAnSForOne) {
    WorshipSong one{
        .title = "Once", .sections = {WorshipSection{"Chorus", {LyricPair{.english = "Only"}}}}, .order = {"Chorus"}};
    EXPECT_EQ(WorshipController::songSummary(one, 1), "Worship song 1, Once: 1 section (C), 1 line, 1 planned");
    WorshipSong missing = testing::rigSong("Morning Light");
    // The unmatched names are set by hand here; they only add the closing clause and leave the
    // counts alone.
    missing.unmatched = std::vector<std::string>{"Bridge", "Tag"};
    EXPECT_EQ(WorshipController::songSummary(missing, 2),
              "Worship song 2, Morning Light: 2 sections (V1 C), 3 lines, 5 planned; the order names Bridge, Tag: no "
              "such sections");
    EXPECT_EQ(WorshipController::songSummary(WorshipSong{.title = "Empty"}, 3),
              "Worship song 3, Empty: 0 sections, 0 lines, 0 planned");
}

TEST(WorshipSessionFiles, ListeningLinesGroupByLanguagesWithUpperMiddleMedians) {
    using Stats = WorshipListener::Stats;
    // Decoding time is what remains after encoding, so decode(0.5, 0.2) decodes for 0.3 seconds.
    auto decode = [](double seconds, double encoding, bool capped = false, bool reused = false) {
        return WorshipDecode{.seconds = seconds,
                             .encoding = encoding,
                             .decoding = seconds - encoding,
                             .capped = capped,
                             .encoderReused = reused};
    };
    Stats stats;
    stats.silent = 3;
    stats.failed = 1;
    // With an even count the median is the upper of the two middle values: window times 1.0 and
    // 2.0 give 2.00, and Korean encoder times 0.2 and 0.4 give 0.40. The English-only window has
    // no Korean decode, so its line has no Korean part.
    stats.windows = {
        Stats::Window{{"ko", "en"}, 1.0, decode(0.5, 0.2), decode(0.5, 0.1, true, true)},
        Stats::Window{{"ko", "en"}, 2.0, decode(1.0, 0.4), decode(1.0, 0.2, false, true)},
        Stats::Window{{"en"}, 0.5, std::nullopt, decode(0.5, 0.1)},
    };
    // Korean alone was skipped but never decoded; it still gets a line, with zero times. The
    // silent and failed counts belong to no language group and appear on the first line only.
    stats.skippedIn = {{{"ko", "en"}, 2}, {{"ko"}, 1}};
    EXPECT_EQ(
        WorshipController::listeningLines(stats, std::string("GPU"), false, false),
        (std::vector<std::string>{
            "Worship listening (Korean and English, GPU): 2 windows decoded, 2 skipped (decoding behind), 3 "
            "silent, 1 decode capped at 48 tokens; window median 2.00 s, slowest 2.00 s; Korean 1.00 s (encoder "
            "0.40, decoding 0.60), English 1.00 s (encoder 0.20, decoding 0.80); encoder reused 2; 1 failed (?)",
            "Worship listening (English only, GPU): 1 windows decoded, 0 skipped (decoding behind); window median "
            "0.50 s, slowest 0.50 s; English 0.50 s (encoder 0.10, decoding 0.40)",
            "Worship listening (Korean only, GPU): 0 windows decoded, 1 skipped (decoding behind); window median "
            "0.00 s, slowest 0.00 s"}));

    Stats none;
    // A skip count without languages still yields one line. With no device either, the brackets
    // hold just the last part mark.
    none.skipped = 4;
    EXPECT_EQ(WorshipController::listeningLines(none, std::nullopt, true, false),
              std::vector<std::string>{"Worship listening (last part): 0 windows decoded, 4 skipped (decoding behind); "
                                       "window median 0.00 s, slowest 0.00 s"});
}

}  // namespace
}  // namespace cantavo
