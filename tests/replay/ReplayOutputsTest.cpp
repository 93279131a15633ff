/*
 * Checks what a replay leaves behind: timestamps, transcript text, subtitles, timing records, the
 * printed summary and the shell command for comparing two runs. Most tests start from a transcript
 * built by applying pipeline events, turn it into replay lines shifted by an offset, and write
 * them into a temporary folder. Tests of the whole finishing step hand over a filled-in Finish
 * with a fixed clock and read back both the files and the captured console text. Several tests
 * depend on the order of runs in one folder, because a new run moves the results of the run before
 * to a "previous" name before writing its own.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Process.h"
#include "pipeline/CaptionTiming.h"
#include "replay/ReplayConsole.h"
#include "replay/ReplayOptions.h"
#include "replay/ReplayOutputs.h"
#include "session/OutsideReaders.h"
#include "session/Transcript.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

using Event = PipelineEvent;
using Kind = ReplayLine::Kind;

// Collects console text in two strings instead of printing it, so a test can compare normal output
// and errors separately.
struct Captured {
    std::string out;
    std::string err;
    // The two functions keep a pointer to this object and append to its strings, so it must stay
    // in place and outlive the console made from it. Text piles up over several calls; nothing
    // here clears it.
    ReplayConsole console() {
        return {[this](const std::string& t) { out += t; }, [this](const std::string& t) { err += t; }};
    }
};

// A transcript of a caption with a retried translation, one whose translation failed, one shown
// untranslated, one still pending and an interpreter line.
Transcript sample() {
    Transcript t;
    Uuid a = Uuid::make(), b = Uuid::make(), c = Uuid::make(), d = Uuid::make();
    // Ids tie the later events to their line, so each Line is applied before the Translated,
    // Failed or Untranslated event that carries the same id. Times are seconds from the start of
    // the replayed audio, not of the file.
    t.apply(Event{Event::Line{a, "In the beginning", 1.0, 2.5, std::nullopt, 300}});
    // The two notes serve two checks: the transcript line shows just "book-name retry", while the
    // summary counts both, the first one by its part before the colon.
    t.apply(Event{Event::Translated{
        a, "En el principio", {"T2", 1200, {"context-leak retry: x", "book-name retry"}, std::nullopt}}});
    t.apply(Event{Event::Line{b, "God created", 3.0, 4.0, std::nullopt, 100}});
    t.apply(Event{Event::Failed{b}});
    // An interpreter event has one time and no end, so its replay line starts and ends at the same
    // moment.
    t.apply(Event{Event::Interpreter{"태초에", 4.5}});
    t.apply(Event{Event::Line{c, "Amen", 5.0, 5.5, std::nullopt, std::nullopt}});
    t.apply(Event{Event::Untranslated{c}});
    t.apply(Event{Event::Line{d, "and the earth", 6.0, 7.0, std::nullopt, 200}});
    // The fallback reason is counted in the summary but does not show up in the transcript line of
    // this caption. Its 800 ms and the 1200 ms of the first caption are the translation times
    // behind the summary's average.
    t.apply(Event{Event::Translated{d, "y la tierra", {"T1", 800, {}, std::string("caption still Korean")}}});
    return t;
}

// The target language decides the "es" in the output names, so tests that look for "talk es.srt"
// rely on Spanish being set here. Fields not set keep their defaults, which the header tests see
// as T2 and no level line.
ReplayOptions optionsIn(const fs::path& folder) {
    ReplayOptions options;
    options.outputDirectory = folder;
    options.source = SourceLanguage::english;
    options.target = TargetLanguage::spanish;
    return options;
}

}  // namespace

// Rounding to tenths happens before the split into hours, minutes and seconds, so a carry runs
// through: 3599.96 becomes 3600.0 and prints as 01:00:00.0, not as 00:59:60.0. The pair 0.05 and
// 0.04999 pins the rounding edge. Negative and NaN times print as zero, and hours may grow past
// two digits, as 360000 / 3600 = 100 shows.
TEST(ReplayLine, Timestamps) {
    // clang-format off
    const std::vector<std::pair<double, std::string>> cases{
        {0, "00:00:00.0"},       {0.05, "00:00:00.1"},    {-3, "00:00:00.0"},
        {3599.96, "01:00:00.0"}, {61.24, "00:01:01.2"},   {2460, "00:41:00.0"},
        {360000, "100:00:00.0"}, {0.04999, "00:00:00.0"}, {std::nan(""), "00:00:00.0"},
    };
    // clang-format on
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ReplayLine::timestamp(seconds), text) << seconds;
}

// The second argument is added to each time: 2460 s is 41 minutes, so the line at 1.0 to 2.5 s
// lands at 2461.0 to 2462.5 s. The failed caption stays a caption with no translation, which keeps
// it apart from the one shown untranslated on purpose.
TEST(ReplayLine, LinesOfATranscriptInFileTimes) {
    const auto lines = ReplayLine::lines(sample(), 2460);
    // clang-format off
    const std::vector<ReplayLine> expected{
        {2461.0, 2462.5, "In the beginning", Kind::caption("En el principio", "book-name retry")},
        {2463.0, 2464.0, "God created", Kind::caption(std::nullopt)},
        {2464.5, 2464.5, "태초에", Kind::interpreter()},
        {2465.0, 2465.5, "Amen", Kind::untranslated()},
        {2466.0, 2467.0, "and the earth", Kind::caption("y la tierra")},
    };
    // clang-format on
    EXPECT_EQ(lines, expected);
    // The printed form uses the start time alone, so 2461.0 s reads 00:41:01.0 and the end is not
    // shown.
    std::vector<std::string> logLines;
    for (const auto& line : lines) logLines.push_back(line.logLine());
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "[00:41:01.0] In the beginning \u21D2 En el principio (book-name retry)",
                            "[00:41:03.0] God created \u21D2 (translation failed)",
                            "[00:41:04.5] (interpreter) 태초에",
                            "[00:41:05.0] Amen \u21D2 (shown untranslated)",
                            "[00:41:06.0] and the earth \u21D2 y la tierra",
                        }));
}

// Values may come in any order. With an even count the median is the upper of the two middle
// values: 100, 200, 300, 400 gives 300, and one to ten gives 6. For these sizes the results match
// positions n/2 and n*9/10 of the sorted list, counted from zero, so ten values give position 9,
// which is 10. An empty list has no such position and reads "none".
TEST(ReplayOutputs, Spread) {
    EXPECT_EQ(ReplayOutputs::spread({}), "none");
    EXPECT_EQ(ReplayOutputs::spread({400, 100, 300, 200}), "median 300 ms, p90 400 ms (4 lines)");
    EXPECT_EQ(ReplayOutputs::spread({7}), "median 7 ms, p90 7 ms (1 lines)");
    std::vector<int> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(ReplayOutputs::spread(ten), "median 6 ms, p90 10 ms (10 lines)");
}

// With true, a note is cut at its colon before counting, so "a: x" and "a: y" are two of "a". With
// false the whole text is the key. In the second case both counts are 1 and "a: x" still comes
// before "b", although it was given last, so the result does not depend on the input order.
TEST(ReplayOutputs, NotesGrouped) {
    EXPECT_EQ(ReplayOutputs::grouped({"a: x", "a: y", "b"}, true), "2 a, 1 b");
    EXPECT_EQ(ReplayOutputs::grouped({"b", "a: x"}, false), "1 a: x, 1 b");
    EXPECT_EQ(ReplayOutputs::grouped({}, true), "none");
}

TEST(ReplayOutputs, TranscriptHeaderAndLines) {
    TempFolder folder;
    ReplayOptions options = optionsIn(folder.path());
    const fs::path file = "/talks/Sunday talk.m4a";
    // Without lines the header is followed by a blank line. The longer case below has lines
    // directly after the header, with no blank line between.
    EXPECT_EQ(ReplayOutputs::transcript({}, file, options), "# Sunday talk.m4a \u00B7 from en-US to es \u00B7 T2\n\n");

    // Each setting changes the header on its own: high performance turns T2 into T3, a chosen
    // model adds its line, and the attenuation adds the level line. The minus sign there is
    // U+2212, not a hyphen, so a search for "-30" would miss it.
    options.attenuateDb = 30;
    options.useHighPerformance = true;
    options.t3Model = ReplayOptions::T3Model{ReplayOptions::T3Model::Kind::repository, "owner/name"};
    EXPECT_EQ(ReplayOutputs::transcript(ReplayLine::lines(sample(), 0), file, options),
              "# Sunday talk.m4a \u00B7 from en-US to es \u00B7 T3\n"
              "# T3 model: owner/name\n"
              "# Level: attenuated \u221230 dB, auto level on\n"
              "[00:00:01.0] In the beginning \u21D2 En el principio (book-name retry)\n"
              "[00:00:03.0] God created \u21D2 (translation failed)\n"
              "[00:00:04.5] (interpreter) 태초에\n"
              "[00:00:05.0] Amen \u21D2 (shown untranslated)\n"
              "[00:00:06.0] and the earth \u21D2 y la tierra\n");

    // A model from a folder the operator named was not checked, and the header says so.
    options.t3Model = ReplayOptions::T3Model{ReplayOptions::T3Model::Kind::folder, "/models/t3"};
    // High performance is still on from above, yet the header now reads T1: this option takes
    // precedence for the name of the engine, while the model line stays.
    options.useMADLAD = true;
    const std::string header = ReplayOutputs::transcript({}, file, options);
    EXPECT_EQ(header,
              "# Sunday talk.m4a \u00B7 from en-US to es \u00B7 T1\n"
              "# T3 model: /models/t3 (local folder, not checked against the checksum table)\n"
              "# Level: attenuated \u221230 dB, auto level on\n\n");
}

TEST(ReplayOutputs, SecondRunKeepsThePreviousTranscript) {
    TempFolder folder;
    const ReplayOptions options = optionsIn(folder.path());
    const fs::path file = "/talks/talk.mp3";
    auto first = ReplayOutputs::write({}, file, options);
    // The name is built from the recording's name without its extension plus the target language,
    // so talk.mp3 and talk.wav would share their outputs in one folder.
    EXPECT_EQ(first.log, folder / "talk es.replay.txt");
    EXPECT_FALSE(first.previous);
    const std::string firstText = readFile(first.log);

    // Puts a file under the "previous" name first, so the second run has to replace it. Just one
    // older transcript is kept: "older" is lost and the text of the first run takes its place.
    writeFile(folder / "talk es.replay.previous.txt", "older");
    auto second = ReplayOutputs::write(ReplayLine::lines(sample(), 0), file, options);
    ASSERT_TRUE(second.previous);
    EXPECT_EQ(*second.previous, folder / "talk es.replay.previous.txt");
    EXPECT_EQ(readFile(*second.previous), firstText);
    EXPECT_NE(readFile(second.log), firstText);

    // Only translated captions become cues, at their file times; a strict reader takes the file.
    ASSERT_EQ(second.srt, folder / "talk es.srt");
    // Of the five sample lines two have a translation, so two cues are expected. The failed line,
    // the untranslated one and the interpreter's leave no gap or empty cue behind.
    const auto cues = readWithPythonSrt(*second.srt);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].content, "En el principio");
    EXPECT_EQ(cues[1].content, "y la tierra");
    EXPECT_EQ(cues[1].startMs, 6000);
}

TEST(ReplayOutputs, TheSubtitlesOfTheRunBeforeAreKeptAndNoEmptyOnesAreWritten) {
    TempFolder folder;
    const ReplayOptions options = optionsIn(folder.path());
    const fs::path file = "/talks/talk.mp3";
    // A run with captions, then one over silence: the good subtitles stay, under their own name.
    auto first = ReplayOutputs::write(ReplayLine::lines(sample(), 0), file, options);
    ASSERT_EQ(first.srt, folder / "talk es.srt");
    EXPECT_FALSE(first.previousSrt);
    const std::string good = readFile(folder / "talk es.srt");
    ASSERT_EQ(readWithPythonSrt(folder / "talk es.srt").size(), 2u);

    // With no lines there is nothing to write as subtitles, but the old file is still moved away.
    // Otherwise "talk es.srt" would sit beside a transcript of another run and look like part of
    // it.
    auto silent = ReplayOutputs::write({}, file, options);
    EXPECT_FALSE(silent.srt);
    EXPECT_FALSE(fs::exists(folder / "talk es.srt"));
    EXPECT_EQ(silent.previousSrt, folder / "talk es.previous.srt");
    EXPECT_EQ(readFile(folder / "talk es.previous.srt"), good);

    // A run whose lines all failed or stayed untranslated has no subtitles either; the kept ones stay.
    std::vector<ReplayLine> untranslated;
    // Leaves the failed caption, the interpreter line and the untranslated one, so the list is not
    // empty and yet holds nothing to subtitle.
    for (const auto& line : ReplayLine::lines(sample(), 0))
        if (!line.kind.translation) untranslated.push_back(line);
    // The run before wrote no SRT, so there is no current file to move. The previous one must not
    // be deleted or replaced in that case, and previousSrt stays empty because this run moved
    // nothing.
    auto third = ReplayOutputs::write(untranslated, file, options);
    EXPECT_FALSE(third.srt);
    EXPECT_FALSE(third.previousSrt);
    EXPECT_EQ(readFile(folder / "talk es.previous.srt"), good);

    // New subtitles, then newer ones: each replaced SRT is kept as the previous one.
    auto fourth = ReplayOutputs::write(ReplayLine::lines(sample(), 60), file, options);
    ASSERT_TRUE(fourth.srt);
    EXPECT_FALSE(fourth.previousSrt);
    EXPECT_EQ(readFile(folder / "talk es.previous.srt"), good);
    auto fifth = ReplayOutputs::write(ReplayLine::lines(sample(), 0), file, options);
    ASSERT_EQ(fifth.previousSrt, folder / "talk es.previous.srt");
    const auto kept = readWithPythonSrt(*fifth.previousSrt);
    ASSERT_EQ(kept.size(), 2u);
    // The first caption starts at 1.0 s and was written with an offset of 60 s, so 61000 ms proves
    // that the kept file is the fourth run's and not the first's.
    EXPECT_EQ(kept[0].startMs, 61000);
    EXPECT_EQ(readFile(*fifth.srt), good);
}

// The replay covers 60 to 70 s of the file. Transcript and subtitles use file times and must stop
// at 70 s, the timing file uses replay times and must stop at 10 s. Input times past that end are
// pulled back to it.
TEST(ReplayOutputs, NoTimeOfAnyOutputPassesTheEndOfTheAudio) {
    TempFolder folder;
    ReplayOptions options = optionsIn(folder.path());
    options.start = 60;
    options.timing = true;
    // Ten seconds replayed from 1:00; the last utterance ended in the trailing silence, at 10.4 s.
    Transcript transcript;
    Uuid a = Uuid::make(), b = Uuid::make();
    transcript.apply(Event{Event::Line{a, "and the people said", 2.0, 3.0, std::nullopt, 100}});
    transcript.apply(Event{Event::Translated{a, "y el pueblo dijo", {"T1", 10, {}, std::nullopt}}});
    // Ends 0.4 s after the audio, and its long translation has to be split over several cues. They
    // must all fit between 69.5 and 70 s, which puts the most pressure on the clamping.
    transcript.apply(Event{Event::Line{b, "amen and amen to the end of this long line", 9.5, 10.4, std::nullopt, 90}});
    transcript.apply(Event{Event::Translated{
        b,
        "amén y amén hasta el final de esta línea tan larga que se lee despacio, muy despacio, palabra por palabra",
        {"T1", 10, {}, std::nullopt}}});
    transcript.apply(Event{Event::Interpreter{"아멘", 10.6}});
    auto recorder = std::make_shared<CaptionTiming>();
    // Mixes three sorts of numbers: cut and speechEnd are positions in the audio, seconds is a
    // length, and cutWall is a wall-clock time. Only the positions may be clamped.
    CaptionTiming::Utterance cut;
    cut.cut = 10.6;
    cut.speechEnd = 10.4;
    cut.seconds = 1.1;
    cut.cutWall = 800000000.25;
    cut.rule = "stop";
    recorder->record(cut);
    CaptionTiming::Line shown;
    shown.id = "B";
    shown.start = 9.5;
    shown.end = 10.4;
    shown.speechEnd = 10.4;
    shown.lineWall = 800000000.5;
    shown.text = "amen";
    recorder->lineShown(shown);
    const Date began = dates::localDate(2026, 12, 17, 10, 0, 0);
    Captured captured;
    // Options and transcript are passed as pointers, so both must live until finish returns. The
    // 10.0 is the length of audio replayed, from which the end of 70 s follows once the start of
    // 60 s is added.
    ReplayOutputs::Finish finish{"/talks/talk.mp3", &options,     &transcript,          {}, {}, began, 10.0,
                                 recorder,          std::nullopt, [&] { return began; }};
    ReplayOutputs::finish(finish, captured.console());

    const std::string text = readFile(folder / "talk es.replay.txt");
    // The start at 9.5 s lies within the audio and is only shifted: 60 + 9.5 gives 00:01:09.5. The
    // interpreter line at 10.6 s would be 00:01:10.6 and is held at 00:01:10.0.
    EXPECT_NE(text.find("\n[00:01:09.5] amen and amen"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[00:01:10.0] (interpreter) 아멘\n"), std::string::npos) << text;
    const auto cues = readWithPythonSrt(folder / "talk es.srt");
    // Stops the test here when there are fewer cues, since the first and last elements are read
    // below.
    ASSERT_GE(cues.size(), 3u);  // the long line in two cues or more, each still shown
    EXPECT_EQ(cues[0].startMs, 62000);
    for (const auto& cue : cues) {
        EXPECT_LE(cue.endMs, 70000) << cue.content;
        // Clamping alone could give a cue the same start and end. Each one has to keep some time
        // on screen, even the last piece of the long line.
        EXPECT_LT(cue.startMs, cue.endMs) << cue.content;
    }
    EXPECT_EQ(cues.back().endMs, 70000);

    // The timing file counts from the start of the replay: its audio times end at 10 s.
    std::istringstream timing(readFile(folder / "talk es.timing.jsonl"));
    std::string line;
    // Reads and drops the header record with the replay's start; the next line is the utterance.
    std::getline(timing, line);
    std::getline(timing, line);
    auto utterance = nlohmann::json::parse(line)["utterance"];
    EXPECT_EQ(utterance["cut"], 10.0);
    EXPECT_EQ(utterance["speechEnd"], 10.0);
    // The length of 1.1 s and the wall time stay as recorded. The wall time is far above 10, so
    // clamping every number of the record would show up here.
    EXPECT_EQ(utterance["seconds"], 1.1);
    EXPECT_EQ(utterance["cutWall"], 800000000.25);
    std::getline(timing, line);
    auto record = nlohmann::json::parse(line)["line"];
    EXPECT_EQ(record["start"], 9.5);
    EXPECT_EQ(record["end"], 10.0);
    EXPECT_EQ(record["speechEnd"], 10.0);
}

TEST(ReplayOutputs, TimingRecordsWithinTheAudioAreWrittenAsTheRecorderWritesThem) {
    auto recorder = std::make_shared<CaptionTiming>();
    CaptionTiming::Utterance cut;
    cut.cut = 4.25;
    cut.speechEnd = 3.5;
    cut.rule = "pause/with/slashes \u00e9";
    recorder->record(cut);
    const std::string records = recorder->jsonLines();
    // When no time passes the end, the text must come back byte for byte. The slashes and the
    // accented letter would reveal a rewrite that escapes characters differently from the
    // recorder.
    EXPECT_EQ(ReplayOutputs::clampedTiming(records, 10.0), records);
    // Lines that are not JSON, and records that are neither "utterance" nor "line", pass through
    // untouched. The cut of 99 is beyond 10 and still stays, because its record is of another
    // kind.
    EXPECT_EQ(ReplayOutputs::clampedTiming("not json\n{\"other\":{\"cut\":99}}\n", 10.0),
              "not json\n{\"other\":{\"cut\":99}}\n");
}

// The whole path goes in single quotes, where the shell expands nothing, so $, backticks,
// backslashes and double quotes need no escape. A single quote cannot stand inside them: it closes
// the quotes, adds an escaped quote and opens them again. Two quotes alone thus become an opening
// quote, that sequence twice, and a closing quote.
TEST(ReplayOutputs, PathsAreQuotedForTheShell) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(/r/talk es.replay.txt)", R"('/r/talk es.replay.txt')"},
        {R"(/r/Pastor's "talk" es.replay.txt)", R"('/r/Pastor'\''s "talk" es.replay.txt')"},
        {R"(/r/$HOME `x` \ !)", R"('/r/$HOME `x` \ !')"},
        {R"('')", R"(''\'''\''')"},
    };
    // clang-format on
    for (const auto& [path, quoted] : cases) EXPECT_EQ(ReplayOutputs::shellQuoted(path), quoted) << path;
}

TEST(ReplayOutputs, TheCompareCommandRunsInAShellWhateverTheNames) {
    TempFolder root;
    // If the quoting failed, either form of command substitution in this name would create a file
    // called "pwned", which the last check looks for.
    const fs::path folder = root / R"name(it's "$(touch pwned)" `touch pwned`)name";
    ReplayOptions options = optionsIn(folder);
    const Transcript transcript = sample();
    const Date began = dates::localDate(2026, 12, 17, 10, 0, 0);
    // A transcript has to be there already, because the compare line is about a previous one. This
    // text becomes the left side of the diff.
    writeFile(folder / "Pastor's talk es.replay.txt", "the run before\n");
    Captured captured;
    ReplayOutputs::Finish finish{
        "/talks/Pastor's talk.mp3", &options, &transcript, {}, {}, began, 30.0, nullptr, std::nullopt,
        [&] { return began; }};
    ReplayOutputs::finish(finish, captured.console());
    const std::string prefix = "  compare: diff ";
    const auto at = captured.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << captured.out;
    // The 11 skips "  compare: " (two spaces, eight characters, one space), so the command begins
    // at "diff" and runs up to the line's end.
    const std::string command = captured.out.substr(at + 11, captured.out.find('\n', at) - at - 11);
    // diff exits with 1 when it read both files and they differ, with 2 when a name came apart.
    auto result =
        runProcess({"/bin/sh", "-c", "cd " + ReplayOutputs::shellQuoted(root.path().string()) + " && " + command});
    EXPECT_EQ(result.exitCode, 1) << command << "\n" << result.errorText;
    // The "<" marks text from the first file named, which shows that the previous transcript is
    // given before the new one.
    EXPECT_NE(result.output.find("< the run before"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST(ReplayOutputs, AFailedMoveWritesNothingNew) {
    TempFolder folder;
    const ReplayOptions options = optionsIn(folder.path());
    writeFile(folder / "talk es.replay.txt", "kept");
    // A folder holding another folder occupies the name the old transcript has to move to, so the
    // move cannot succeed. Since moving comes before writing, the error leaves the current
    // transcript as it was.
    fs::create_directories(folder / "talk es.replay.previous.txt" / "blocker");
    EXPECT_THROW(ReplayOutputs::write({}, "/x/talk.wav", options), FileError);
    EXPECT_EQ(readFile(folder / "talk es.replay.txt"), "kept");
    EXPECT_FALSE(fs::exists(folder / "talk es.srt"));
}

TEST(ReplayOutputs, FinishWritesTheFilesAndPrintsTheSummary) {
    TempFolder folder;
    ReplayOptions options = optionsIn(folder.path());
    options.start = 60;
    options.timing = true;
    const Transcript transcript = sample();
    const Date began = dates::localDate(2026, 12, 17, 10, 0, 0);
    auto recorder = std::make_shared<CaptionTiming>();
    Captured captured;
    // The numbers give the summary its figures: 125 s of audio in 50 s of clock time is 2.5 times
    // real time. The sample has three captions and two other lines. Its translations took 1200 +
    // 800 ms, and 2.0 s over three captions is 0.67, printed as 0.7, so the failed caption counts
    // in the average.
    ReplayOutputs::Finish finish{"/talks/talk.mp3",
                                 &options,
                                 &transcript,
                                 {100, 200, 300, 400},
                                 {"00:02:00.0 Sound: good"},
                                 began,
                                 125.0,
                                 recorder,
                                 std::string("speakers: 2"),
                                 [&] { return began + std::chrono::milliseconds(50'000); }};
    ReplayOutputs::finish(finish, captured.console());

    const std::string dir = folder.path().string();
    // The whole text is compared, so the order matters too: the path of the timing file comes
    // before the summary, the other paths after the figures. Retries are listed without the detail
    // after the colon.
    EXPECT_EQ(captured.out,
              "  " + dir +
                  "/talk es.timing.jsonl\n"
                  "talk.mp3: 3 captions, 2 other lines\n"
                  "  audio 00:02:05.0, replayed in 00:00:50.0 (2.5\u00D7 real time), translation 0.7 s per line\n"
                  "  recognition after a line ends: median 300 ms, p90 400 ms (4 lines)\n"
                  "  retries: 1 book-name retry, 1 context-leak retry\n"
                  "  standard-engine fallbacks: 1 caption still Korean\n"
                  "  translations failed: 1 of 3 captions\n"
                  "  " +
                  dir +
                  "/talk es.replay.txt\n"
                  "  " +
                  dir +
                  "/talk es.srt\n"
                  "  " +
                  dir +
                  "/talk es.sound.txt\n"
                  "  speakers: 2\n");
    EXPECT_EQ(captured.err, "");
    EXPECT_EQ(readFile(folder / "talk es.sound.txt"),
              "# talk.mp3 \u00B7 Sound per minute of audio; the time is the minute's end\n00:02:00.0 Sound: good\n");
    const std::string timing = readFile(folder / "talk es.timing.jsonl");
    const double reference = dates::secondsSinceReferenceDate(began);
    // The recorder is empty, so the file holds the header alone. The start time is written as a
    // number with ".0"; the cast drops any fraction, which a start on a full second does not have.
    EXPECT_EQ(timing, "{\"replay\":{\"began\":" + std::to_string(static_cast<long long>(reference)) +
                          ".0,\"offset\":60.0,\"realtime\":false}}\n");
}

TEST(ReplayOutputs, AnEmptyReplay) {
    TempFolder folder;
    const ReplayOptions options = optionsIn(folder.path());
    const Transcript transcript;
    const Date began = dates::localDate(2026, 12, 17, 10, 0, 0);
    Captured captured;
    ReplayOutputs::Finish finish{
        "/talks/quiet.wav", &options, &transcript, {}, {}, began, 30.0, nullptr, std::nullopt, [&] {
            // Just 20 ms pass, which prints as 00:00:00.0. Dividing 30 s by 0.02 would give 1500,
            // but the summary says 300.0, which is 30 / 0.1: the elapsed time counts as at least a
            // tenth of a second, so a run of no length cannot divide by zero.
            return began + std::chrono::milliseconds(20);
        }};
    ReplayOutputs::finish(finish, captured.console());
    const std::string dir = folder.path().string();
    // With no captions the average must not divide by their count either; it reads 0.0. The sound
    // file is still written and listed, while the SRT line is replaced by a notice.
    EXPECT_EQ(captured.out,
              "quiet.wav: 0 captions, 0 other lines\n"
              "  audio 00:00:30.0, replayed in 00:00:00.0 (300.0\u00D7 real time), translation 0.0 s per line\n"
              "  recognition after a line ends: none\n"
              "  retries: none\n"
              "  standard-engine fallbacks: none\n"
              "  translations failed: none\n"
              "  " +
                  dir +
                  "/quiet es.replay.txt\n"
                  "  no captions: no SRT file written\n"
                  "  " +
                  dir + "/quiet es.sound.txt\n");
    EXPECT_EQ(readFile(folder / "quiet es.replay.txt"), "# quiet.wav \u00B7 from en-US to es \u00B7 T2\n\n");
    // An SRT file of no cues is no subtitle file: none is written.
    EXPECT_FALSE(fs::exists(folder / "quiet es.srt"));
    // Timing was not switched on and no recorder was passed, so neither the file nor its path in
    // the output appears.
    EXPECT_FALSE(fs::exists(folder / "quiet es.timing.jsonl"));
}
