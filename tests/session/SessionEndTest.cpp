/*
 * Runs a session to its end against fakes and checks what comes out: the subtitle files, the log
 * lines, the usage event and the handover to the uploader. A test builds a session with
 * makeSession(), describes its Stop with ending(), and passes both to end(), which drives the
 * coroutine to completion on a manual executor. The fakes write into the fixture's fields, and the
 * shared calls list keeps their order. Answers for the fakes are set before end() runs, because
 * the fakes read them while the session ends. The usage figures are also checked directly through
 * Session::usageEvent, with no session.
 */
#include "session/Session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Files.h"
#include "core/MainExecutor.h"
#include "language/LanguagePack.h"
#include "session/OutsideReaders.h"
#include "session/SessionFixtures.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempFolder;
using Answer = Session::Environment::Uploader::Answer;
using Translation = TranscriptSegment::Translation;

// A line is stored when its newline is met, so text after the last newline is left out and an
// empty file gives an empty list.
std::vector<std::string> logLines(const fs::path& file) {
    std::vector<std::string> out;
    std::string text = files::read(file), line;
    for (char c : text) {
        // The prefix is 15 characters long: a bracket, 12 for the time, a bracket and a space. A
        // line of 15 characters or fewer is kept whole.
        if (c == '\n') {
            // Without the "[HH:mm:ss.SSS] " time prefix.
            out.push_back(line.size() > 15 && line[0] == '[' ? line.substr(15) : line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

// A fake world around a session: a real session log in a temporary folder, and a log uploader,
// usage reporter, cleanup and sending for correction that record what they are asked.
class SessionEndTest : public ::testing::Test {
protected:
    // Declared before sessionLog, whose initializer uses it: members are built in the order of
    // their declaration and destroyed in reverse.
    TempFolder tmp;
    ManualExecutor executor;
    // The expected file and folder names start with "2026-03-01 1030" because of this time.
    Date started = dates::localDate(2026, 3, 1, 10, 30, 0);
    // The log's clock stands still at the start time, so nothing here depends on the real time of
    // day.
    SessionLog sessionLog{tmp / "Logs", [this] { return started; }};

    // Read by the uploader fake when it is asked, not when the environment is built, so a test may
    // change it up to the call of end().
    Answer answer = Answer::yes;
    Session::Environment::Uploader::WorshipUploads worship;
    std::vector<UsageData::SessionEvent> usage;
    // The arguments of one sessionEnded call, copied so that they can be checked after the session
    // has gone on.
    struct Handover {
        std::vector<fs::path> files;
        std::optional<fs::path> log;
        std::vector<Session::Environment::Uploader::NamedUpload> worship;
    };
    std::vector<Handover> handovers;
    // The sets of files that cleanUp was told to keep, one entry for a call.
    std::vector<std::set<std::string>> cleanups;
    struct Sending {
        fs::path folder;
        std::vector<fs::path> recordings;
        bool includeRecording;
    };
    std::vector<Sending> sent;
    // One list shared by the fakes, because the separate records cannot show which of them was
    // called first.
    std::vector<std::string> calls;

    // The lambdas hold a pointer to the fixture and to its sessionLog, so a session built from
    // this environment must not outlive the test.
    Session::Environment environment() {
        Session::Environment e;
        e.log = &sessionLog;
        e.uploader.sessionFiles = [this] { return answer; };
        e.uploader.worshipUploads = [this](const fs::path&, const std::optional<fs::path>&, std::uint64_t limit) {
            // The expected limit is 5 MiB: 5 × 1,048,576 = 5,242,880 bytes.
            EXPECT_EQ(limit, 5'242'880u);
            return worship;
        };
        e.uploader.sessionEnded = [this](const std::vector<fs::path>& f, const std::optional<fs::path>& l,
                                         const std::vector<Session::Environment::Uploader::NamedUpload>& w) {
            calls.push_back("sessionEnded");
            handovers.push_back({f, l, w});
        };
        e.uploader.filesInUse = [] { return std::set<std::string>{"in use.log"}; };
        // The label goes into the path as it comes, so a slash left in it would add folder levels.
        // ALabelFromOutsideCannotLeaveTheDocumentsFolder depends on this.
        e.subtitlesFolder = [this](Date date, const std::string& label) {
            return tmp / "Documents" / (dates::fileStamp(date) + " " + label);
        };
        e.sendUsage = [this](std::vector<UsageData::SessionEvent> events) {
            calls.push_back("usage");
            // Events are appended, so usage.back() is the event of the session that ended last
            // when a test ends several.
            for (auto& event : events) usage.push_back(std::move(event));
        };
        e.cleanUp = [this](const std::set<std::string>& keep) {
            calls.push_back("cleanUp");
            cleanups.push_back(keep);
        };
        // The parameters are taken by value because this is a coroutine: its frame then owns them,
        // where references could dangle if the body ran after the caller had returned.
        e.sendForCorrection = [this](fs::path folder, std::vector<fs::path> recordings, bool include) -> Task<void> {
            calls.push_back("sendForCorrection");
            sent.push_back({folder, recordings, include});
            co_return;
        };
        return e;
    }

    // Without a log the session gets a null pointer, and the rest of the environment stays the
    // same.
    std::unique_ptr<Session> makeSession(const std::string& label = "Audio Input", bool withLog = true) {
        auto log = withLog ? sessionLog.open(started, label, {"Header"}) : nullptr;
        return std::make_unique<Session>(started, label, log, environment());
    }

    // Describes a Stop `seconds` after the start. Negative and fractional lengths are allowed, and
    // UsageEventFigures uses a negative one. Tests change further fields on the result before they
    // pass it to end().
    Session::Ending ending(std::vector<TranscriptSegment> lines, double seconds = 600) {
        Session::Ending e;
        // The cast is needed because a count of seconds held as a double does not convert by
        // itself to a clock's whole ticks.
        e.ended = started + std::chrono::duration_cast<Date::duration>(Seconds(seconds));
        e.lines = std::move(lines);
        e.companion = testing::audioInputSession(started);
        e.usage.pack = "core@12";
        return e;
    }

    // Ends the session and returns its outcome, with the executor run until it has no work left.
    // An ending that still waits for something then fails the isDone check. With no settle
    // function, the lines given in the ending are the ones that count.
    Session::Outcome end(Session& session, Session::Ending e, Session::Settle settle = nullptr) {
        auto handle = spawn(executor, session.end(std::move(e), std::move(settle)));
        executor.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.result();
    }
};

// The middle line is still pending at Stop. It gets no cue in the SRT file but keeps its place in
// the companion, which is how the two files can differ in length.
TEST_F(SessionEndTest, TranslatedLinesBecomeAnSrtFileAndItsCompanion) {
    auto session = makeSession();
    std::vector<TranscriptSegment> lines = {
        testing::done("태초에", 1.0, 2.5, "In the beginning"),
        testing::segment("하나님이", 3.0, 4.0, Translation::pending()),
        testing::done("천지를 창조하시니라", 5.0, 7.0, "God created the heavens and the earth."),
    };
    auto e = ending(lines);
    // Sending for correction needs this switch, a saved SRT file and its companion; later tests
    // take away one of the three at a time.
    e.sendsForCorrection = true;
    e.recordedForSending = {tmp / "made for sending.wav"};
    auto outcome = end(*session, e);

    const fs::path folder = tmp / "Documents" / "2026-03-01 1030 Audio Input";
    ASSERT_EQ(outcome.subtitles, folder / "2026-03-01 1030 Audio Input en.srt");
    ASSERT_EQ(outcome.companionFile, folder / "2026-03-01 1030 Audio Input en.cantavo.json");
    EXPECT_FALSE(outcome.subtitleError);
    // The cues are numbered 1 and 2 without a gap for the pending line. The second lasts longer
    // than its line, 2.235 s instead of 2.0 s, which works out at 17 characters a second for its
    // 38. The first has 16 characters in 1.5 s and keeps its own end.
    EXPECT_EQ(files::read(*outcome.subtitles),
              "1\n00:00:01,000 --> 00:00:02,500\nIn the beginning\n\n"
              "2\n00:00:05,000 --> 00:00:07,235\nGod created the heavens and the earth.\n");  // 38 characters

    // The cue numbers of the companion are those Python's srt module reads from the SRT file.
    auto parsed = testing::readWithPythonSrt(*outcome.subtitles);
    // An ASSERT, because the entries are indexed right below.
    ASSERT_EQ(parsed.size(), 2u);
    // One list of cue numbers for a line of the companion: [1], then an empty list for the pending
    // line, then [2].
    EXPECT_EQ(testing::jq("[.lines[].cues]", *outcome.companionFile),
              "[[" + std::to_string(parsed[0].index) + "],[],[" + std::to_string(parsed[1].index) + "]]\n");
    // The companion names its SRT file without a folder, so the pair can be moved together.
    EXPECT_EQ(testing::jq(".srt", *outcome.companionFile), "\"2026-03-01 1030 Audio Input en.srt\"\n");
    // A second, independent reader must find the same two cues.
    EXPECT_EQ(testing::readWithFfprobe(*outcome.subtitles).size(), 2u);

    // Usage first, then the uploader, the cleanup and the sending, in that order.
    EXPECT_THAT(calls, ElementsAre("usage", "sessionEnded", "cleanUp", "sendForCorrection"));
    ASSERT_EQ(handovers.size(), 1u);
    // The uploader gets the log and the companion. The SRT file itself is not in the list.
    EXPECT_THAT(handovers[0].files, ElementsAre(session->log()->url(), *outcome.companionFile));
    EXPECT_EQ(handovers[0].log, session->log()->url());
    EXPECT_EQ(session->endedFiles(), handovers[0].files);
    // What filesInUse returns is passed on to the cleanup as the files to keep.
    EXPECT_EQ(cleanups[0], std::set<std::string>{"in use.log"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].folder, folder);
    EXPECT_TRUE(sent[0].includeRecording);
    EXPECT_THAT(sent[0].recordings, ElementsAre(tmp / "made for sending.wav"));

    auto log = logLines(session->log()->url());
    auto saved = std::find(log.begin(), log.end(),
                           "Saved 2026-03-01 1030 Audio Input en.srt and 2026-03-01 1030 Audio Input en.cantavo.json");
    // An ASSERT, because the checks below count onward from this line. They fix the order in the
    // log: saved, queued, translation engines, stopped.
    ASSERT_NE(saved, log.end());
    ASSERT_NE(saved + 1, log.end());
    EXPECT_EQ(*(saved + 1), "Session files queued to send to the publisher after Stop");
    EXPECT_THAT(*(saved + 2), HasSubstr("Translation engines: "));
    EXPECT_THAT(*(saved + 3), HasSubstr("Session stopped after "));
    // The closing summary is already in the file at this point, so the log is closed after it was
    // written.
    EXPECT_FALSE(session->log()->isOpen());
}

// Lines are timed by the sound heard, and the anchors map that to the media's clock. The first
// line starts at 120 + 1 = 121 s, which is 2:01. The second starts at 35 s, after the anchor at 30
// s, so it lands on 300 + (35 - 30) = 305 s, which is 5:05.
TEST_F(SessionEndTest, ThePlayedMediasTimesAreTheSubtitlesTimes) {
    auto session = makeSession("Sunday Service.mp4");
    auto e = ending({
        testing::done("태초에", 1.0, 2.5, "In the beginning"),
        testing::done("천지를 창조하시니라", 35.0, 37.0, "God created the heavens and the earth."),
    });
    // The media started at 2:00, and after 30 s of sound the operator moved it on to 5:00.
    e.timeline.anchors = {{0, 120}, {30, 300}};
    auto outcome = end(*session, e);

    ASSERT_TRUE(outcome.subtitles);
    EXPECT_EQ(files::read(*outcome.subtitles),
              "1\n00:02:01,000 --> 00:02:02,500\nIn the beginning\n\n"
              "2\n00:05:05,000 --> 00:05:07,235\nGod created the heavens and the earth.\n");
    auto parsed = testing::readWithPythonSrt(*outcome.subtitles);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].startMs, 305'000);
    // The companion's lines are on the same clock.
    ASSERT_TRUE(outcome.companionFile);
    // The second line ends at 307 here but at 5:07.235 in the SRT file: the extra reading time
    // belongs to the cue, and the companion keeps the line's own end.
    EXPECT_EQ(testing::jq("[.lines[] | [.start, .end, .cues]]", *outcome.companionFile),
              "[[121,122.5,[1]],[305,307,[2]]]\n");
}

// Neither line has a caption to write, one being untranslated and the other failed. The session
// must still report its usage, hand over its log and close it.
TEST_F(SessionEndTest, WithoutATranslatedLineNoFilesAreWritten) {
    auto session = makeSession();
    auto e = ending({testing::segment("아멘", 1, 2, Translation::untranslated()),
                     testing::segment("할렐루야", 3, 4, Translation::failed())});
    e.sendsForCorrection = true;
    auto outcome = end(*session, e);
    EXPECT_FALSE(outcome.subtitles);
    EXPECT_FALSE(outcome.companionFile);
    EXPECT_FALSE(outcome.subtitleError);
    // The folder is not created either, so a session without captions leaves no empty folder
    // behind.
    EXPECT_FALSE(fs::exists(tmp / "Documents"));
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(usage.size(), 1u);
    // The total counts lines with or without a caption: 1 untranslated + 1 failed = 2.
    EXPECT_EQ(usage[0].lines, 2);
    EXPECT_EQ(usage[0].untranslated, 1);
    EXPECT_EQ(usage[0].failed, 1);
    EXPECT_THAT(handovers[0].files, ElementsAre(session->log()->url()));
    auto log = logLines(session->log()->url());
    for (const auto& line : log) EXPECT_THAT(line, ::testing::Not(HasSubstr("Saved ")));
    EXPECT_THAT(log, ::testing::Contains("Session files queued to send to the publisher after Stop"));
    EXPECT_THAT(log.back(), HasSubstr("Session stopped after "));
}

// There is a caption to save and sending is switched on, yet turning subtitles off wins over both.
// The usage event does not depend on it.
TEST_F(SessionEndTest, NotSavingSubtitlesWritesNothingAndSendsNothing) {
    auto session = makeSession();
    auto e = ending({testing::done("아멘", 1, 2, "Amen")});
    e.savesSubtitles = false;
    e.sendsForCorrection = true;
    auto outcome = end(*session, e);
    EXPECT_FALSE(outcome.subtitles || outcome.companionFile || outcome.subtitleError);
    EXPECT_FALSE(fs::exists(tmp / "Documents"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(usage.size(), 1u);
}

// Both rounds use the same start and label, so they compete for one name. The earlier file takes
// the plain name, the first round gets " 2", and its files stay in place, so the second round gets
// " 3".
TEST_F(SessionEndTest, ASecondAndThirdFileOfTheSameNameGetNumbers) {
    const fs::path folder = tmp / "Documents" / "2026-03-01 1030 Audio Input";
    files::createFolder(folder);
    testing::writeFile(folder / "2026-03-01 1030 Audio Input en.srt", "earlier\n");
    for (const char* expected : {" 2", " 3"}) {
        auto session = makeSession();
        auto outcome = end(*session, ending({testing::done("아멘", 1, 2, "Amen")}));
        EXPECT_EQ(outcome.subtitles, folder / ("2026-03-01 1030 Audio Input en" + std::string(expected) + ".srt"));
        // The companion takes the number of its SRT file, although no companion with the plain
        // name exists. A pair always shares one base name.
        EXPECT_EQ(outcome.companionFile,
                  folder / ("2026-03-01 1030 Audio Input en" + std::string(expected) + ".cantavo.json"));
    }
    // The file that was there first must keep its content.
    EXPECT_EQ(files::read(folder / "2026-03-01 1030 Audio Input en.srt"), "earlier\n");
}

// The label holds parent folders, a colon and a line break. Session cleans it before use, and
// label() returns the cleaned form.
TEST_F(SessionEndTest, ALabelFromOutsideCannotLeaveTheDocumentsFolder) {
    auto session = makeSession("../../Sermon/ 7:30\nservice");
    auto outcome = end(*session, ending({testing::done("아멘", 1, 2, "Amen")}));
    ASSERT_TRUE(outcome.subtitles);
    // Two steps up from the file, past the session's folder, must be Documents itself. A slash
    // that survived would put the file deeper or outside.
    EXPECT_EQ(outcome.subtitles->parent_path().parent_path(), tmp / "Documents");
    EXPECT_EQ(session->label().find_first_of("/\n"), std::string::npos);
    EXPECT_EQ(outcome.subtitles->filename(), "2026-03-01 1030 " + session->label() + " en.srt");
}

// A plain file named Documents makes it impossible to create a folder below it, which stands in
// for a disk that refuses.
TEST_F(SessionEndTest, AFolderThatCannotBeMadeIsReportedAndTheSessionStillEnds) {
    testing::writeFile(tmp / "Documents", "a file where the folder should be");
    auto session = makeSession();
    auto outcome = end(*session, ending({testing::done("아멘", 1, 2, "Amen")}));
    ASSERT_TRUE(outcome.subtitleError);
    // The wording after the prefix is left open, since it describes the failure itself.
    EXPECT_THAT(*outcome.subtitleError, ::testing::StartsWith("Could not save the subtitle file: "));
    EXPECT_FALSE(outcome.subtitles);
    EXPECT_EQ(usage.size(), 1u);
    // The log is handed over even so, and there is no companion to go with it.
    EXPECT_THAT(handovers[0].files, ElementsAre(session->log()->url()));
    EXPECT_FALSE(session->log()->isOpen());
}

// The expected SRT name has no number although the companion's name is taken: it is an existing
// SRT file that moves the name on, as in the test of the second and third file.
TEST_F(SessionEndTest, ACompanionThatCannotBeWrittenKeepsTheSrtAndIsNotSent) {
    const fs::path folder = tmp / "Documents" / "2026-03-01 1030 Audio Input";
    files::createFolder(folder / "2026-03-01 1030 Audio Input en.cantavo.json");  // a folder in its place
    auto session = makeSession();
    auto e = ending({testing::done("아멘", 1, 2, "Amen")});
    e.sendsForCorrection = true;
    auto outcome = end(*session, e);
    EXPECT_EQ(outcome.subtitles, folder / "2026-03-01 1030 Audio Input en.srt");
    EXPECT_FALSE(outcome.companionFile);
    // A lost companion is noted in the log and not returned as a subtitle error, because the
    // subtitles themselves were saved.
    EXPECT_FALSE(outcome.subtitleError);
    EXPECT_TRUE(sent.empty());
    EXPECT_THAT(handovers[0].files, ElementsAre(session->log()->url()));
    auto log = logLines(session->log()->url());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        // rfind with position 0 tries the start of the string alone, so this is a test for a
        // prefix.
        return l.rfind("Subtitle companion file not saved: ", 0) == 0;
    }));
}

// The settle function gives the lines again after Stop, perhaps with captions that came late. The
// result replaces the lines of Stop if it still holds them all, and lines added after Stop are
// left out.
TEST_F(SessionEndTest, SettledLinesAreUsedOnlyWhenEveryLineOfStopIsThere) {
    auto a = testing::segment("A", 1, 2, Translation::pending());
    auto b = testing::segment("B", 3, 4, Translation::pending());
    auto later = testing::segment("after stop", 5, 6, Translation::pending());
    // A copy keeps the id of `a`, while the other segments have ids of their own.
    auto translatedA = a;
    translatedA.translation = Translation::done("caption A");
    translatedA.detail = TranslationDetail{"T1", 500, {}, std::nullopt};

    {
        auto session = makeSession();
        auto outcome = end(*session, ending({a, b}), [&]() -> Task<std::vector<TranscriptSegment>> {
            co_return std::vector<TranscriptSegment>{translatedA, b, later};
        });
        EXPECT_TRUE(outcome.subtitles);  // the caption that arrived after Stop is written
        // Two lines, not three: "after stop" was not there at Stop.
        EXPECT_EQ(usage.back().lines, 2);
        EXPECT_EQ(usage.back().captioned, 1);
    }
    {
        auto session = makeSession();
        // The whole settled list is refused, and with it the caption of A. The lines of Stop are
        // used, both still pending, so nothing is captioned and no file is written.
        auto outcome = end(*session, ending({a, b}), [&]() -> Task<std::vector<TranscriptSegment>> {
            co_return std::vector<TranscriptSegment>{translatedA, later};  // B is missing
        });
        EXPECT_FALSE(outcome.subtitles);
        EXPECT_EQ(usage.back().lines, 2);
        EXPECT_EQ(usage.back().captioned, 0);
    }
}

// Checks one event field by field. The sample lists are unsorted or have an even count, to fix how
// the middle value and the 95th percentile are picked.
TEST_F(SessionEndTest, UsageEventFigures) {
    auto e = ending({testing::done("a", 1, 2, "x"), testing::segment("b", 3, 4, Translation::pending())}, 3);
    e.usage.input = InputMode::mediaFile;
    e.usage.from = SourceLanguage::koreanInterpreted;
    e.usage.to = TargetLanguage::english;
    e.usage.speech = SpeechEngine::whisper;
    e.usage.translation = TranslationEngine::advanced;
    e.usage.interpreterLines = 4;
    auto& m = e.usage.metrics;
    m.translationMs = {3000, 3001, 10000, 10001, 200};
    m.recognitionMs = {300, 100, 200};
    // With an even count the middle value is the lower of the two, so 10, 20, 30, 40 gives 20 and
    // not 25.
    m.captionLagMs = {10, 20, 30, 40};
    m.corrected = 2;
    m.retried = 1;
    // The three values come out as onBattery, lowPower and a thermal state of "critical" for 7.
    m.conditions = MacConditions{true, false, 7};
    m.recordingFormat = "float32-1ch-16000";
    SoundCheck::SessionSummary sound;
    sound.minutes = 3;
    sound.snrDb = 21.5;
    sound.humHz = 60;
    m.sound = sound;
    auto event = Session::usageEvent(started, e, true, 0);
    EXPECT_EQ(event.type, "session");
    EXPECT_EQ(event.time, started);
    EXPECT_EQ(event.appVersion, LanguagePack::appVersion());
    // 3 s is 0.05 minutes, and minutes are rounded to one decimal: 0.1.
    EXPECT_EQ(event.minutes, 0.1);
    EXPECT_EQ(event.input, "mediaFile");
    EXPECT_EQ(event.from, "ko+en-interpreter");
    EXPECT_EQ(event.to, "en");
    EXPECT_EQ(event.speech, "whisper-gpu");
    EXPECT_EQ(event.translation, "advanced");
    EXPECT_EQ(event.lines, 2);
    EXPECT_EQ(event.captioned, 1);
    EXPECT_EQ(event.interpreterLines, 4);
    EXPECT_EQ(event.pack, "core@12");
    EXPECT_EQ(event.slowTranslations, 3);     // 3001, 10000 and 10001; 3000 is not slow
    EXPECT_EQ(event.stalledTranslations, 1);  // only 10001
    // Sorted, the samples are 200, 3000, 3001, 10000, 10001. The third is the middle one, and with
    // so few samples the 95th percentile is the largest.
    EXPECT_EQ(event.translationMs, 3001);
    EXPECT_EQ(event.translationP95Ms, 10001);
    EXPECT_EQ(event.recognitionMs, 200);
    EXPECT_EQ(event.recognitionP95Ms, 300);
    EXPECT_EQ(event.captionLagMs, 20);
    EXPECT_EQ(event.captionLagP95Ms, 40);
    // No samples of this kind were given, so the figure is absent and not 0.
    EXPECT_FALSE(event.captionStartLagMs);
    EXPECT_EQ(event.corrected, 2);
    EXPECT_EQ(event.retried, 1);
    EXPECT_EQ(event.onBattery, true);
    EXPECT_EQ(event.lowPower, false);
    EXPECT_EQ(event.thermal, "critical");
    EXPECT_EQ(event.soundMinutes, 3);
    EXPECT_EQ(event.soundSnrDb, 21.5);
    EXPECT_EQ(event.soundHumHz, 60);
    EXPECT_FALSE(event.soundSpeechDown);
    EXPECT_EQ(event.recordingFormat, "float32-1ch-16000");
    EXPECT_FALSE(event.memoryPeakGB);          // no memory samples
    EXPECT_FALSE(event.translationMsFirst15);  // a session under 40 minutes

    struct Minutes {
        double seconds;
        double minutes;
    };
    // 89 s is 1.483 minutes and becomes 1.5; 93 s is 1.55 and becomes 1.6. An end before the start
    // counts as 0, not as a negative length.
    for (auto [seconds, minutes] : {Minutes{3, 0.1}, Minutes{-5, 0}, Minutes{89, 1.5}, Minutes{93, 1.6}}) {
        EXPECT_EQ(Session::usageEvent(started, ending({}, seconds), std::nullopt, 0).minutes, minutes) << seconds;
    }
}

// The 4000 ms sample would count as slow in a session with lines. Without lines these counts are
// left unset, so they cannot be mistaken for a real zero.
TEST_F(SessionEndTest, ASessionWithoutLinesLeavesTheLineFiguresOut) {
    auto e = ending({});
    e.usage.metrics.translationMs = {4000};
    auto event = Session::usageEvent(started, e, std::nullopt, 0);
    EXPECT_EQ(event.lines, 0);
    EXPECT_EQ(event.captioned + event.untranslated + event.failed, 0);
    EXPECT_FALSE(event.slowTranslations || event.stalledTranslations || event.corrected || event.retried);
    EXPECT_FALSE(event.onBattery || event.thermal || event.soundMinutes);
    EXPECT_EQ(event.speech, "standard");
}

// 2400 s is exactly 40 minutes, the shortest session that gets the figures for its first and last
// 15 minutes.
TEST_F(SessionEndTest, MemoryAndPaceOfALongSession) {
    auto e = ending({testing::done("a", 1, 2, "x")}, 2400);
    constexpr std::uint64_t GiB = 1ull << 30;
    auto at = [&](double s) { return started + std::chrono::duration_cast<Date::duration>(Seconds(s)); };
    auto& m = e.usage.metrics;
    // Loaded is 6, the sample at 30 s; peak is 9 and end is 7, the last sample. The pressure
    // reported is the worst one met, although it was back to normal by the end, and the swap peak
    // is half a GiB.
    m.memorySamples = {{at(0), 2 * GiB, 0, MemoryMonitor::Pressure::normal},
                       {at(30), 6 * GiB, GiB / 2, MemoryMonitor::Pressure::warning},
                       {at(60), 9 * GiB, 0, MemoryMonitor::Pressure::normal},
                       {at(90), 7 * GiB, 0, MemoryMonitor::Pressure::normal}};
    // The first window holds the sample at 100 s. The last one starts at 2400 - 900 = 1500 s and
    // holds 1200 and 1000, whose lower middle value is 1000.
    m.translationTimed = {{at(100), 800}, {at(900), 5000}, {at(1500), 1200}, {at(2000), 1000}};
    auto event = Session::usageEvent(started, e, std::nullopt, 16 * GiB);
    EXPECT_EQ(event.memoryLoadedGB, 6);
    EXPECT_EQ(event.memoryPeakGB, 9);
    EXPECT_EQ(event.memoryEndGB, 7);
    // 9 of 16 GiB is 56.25 %, reported as 56.
    EXPECT_EQ(event.memoryPeakPct, 56);
    EXPECT_EQ(event.memoryPressure, "warning");
    EXPECT_EQ(event.swapPeakGB, 0.5);
    EXPECT_EQ(event.translationMsFirst15, 800);  // 900 s after the start is outside the first window
    EXPECT_EQ(event.translationMsLast15, 1000);  // 1500 s is exactly the end less 900 s: inside
    EXPECT_FALSE(event.recognitionMsFirst15);
    EXPECT_FALSE(Session::usageEvent(started, ending({}, 2399), std::nullopt, 16 * GiB).translationMsFirst15);
}

// Each answer of the uploader has its own sentence in the log, so a reader of the log can tell why
// nothing was sent.
TEST_F(SessionEndTest, TheDecisionLineSaysWhyFilesAreOrAreNotSent) {
    struct Case {
        Answer answer;
        const char* line;
    };
    // clang-format off
    const Case cases[] = {
        {Answer::switchedOffRemotely, "Session files not sent: log upload is switched off in the remote settings"},
        {Answer::signedOut,
         "Session files not sent: this computer is not signed in to its Cantavo account (Settings › Account)"},
        {Answer::turnedOff, "Session files not sent: sending session logs is off in Settings"},
        {Answer::undecided, "Session files not sent: the church has not chosen to send session logs"},
        {Answer::yes, "Session files queued to send to the publisher after Stop"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Set before end(), which is when the uploader is asked.
        answer = c.answer;
        worship.note = "Worship files queued too: worship-plan.json";
        auto session = makeSession();
        end(*session, ending({}));
        auto log = logLines(session->log()->url());
        EXPECT_THAT(log, ::testing::Contains(c.line));
        // The worship note is written only when the files are sent.
        bool noted = std::find(log.begin(), log.end(), *worship.note) != log.end();
        // The text after << names the answer whose round failed.
        EXPECT_EQ(noted, c.answer == Answer::yes) << c.line;
    }
}

// The three rounds differ in their input alone. For a YouTube session the files still go, but
// without the sound.
TEST_F(SessionEndTest, AVideoSessionIsSentWithoutItsRecording) {
    for (auto input : {InputMode::youtube, InputMode::microphone, InputMode::mediaFile}) {
        auto session = makeSession();
        auto e = ending({testing::done("a", 1, 2, "x")});
        e.usage.input = input;
        e.sendsForCorrection = true;
        end(*session, e);
        ASSERT_FALSE(sent.empty());
        // The list grows by one in a round, so the last entry belongs to the session just ended.
        EXPECT_EQ(sent.back().includeRecording, input != InputMode::youtube);
    }
}

// A missing log must not stop the files from being written, handed over or remembered.
TEST_F(SessionEndTest, WorshipFilesAndNoLog) {
    worship.uploads = {{tmp / "worship-plan.json", "worship-plan.json"}};
    auto session = makeSession("Audio Input", false);
    auto outcome = end(*session, ending({testing::done("a", 1, 2, "x")}));
    ASSERT_TRUE(outcome.companionFile);
    // Without a log only the companion is handed over.
    EXPECT_THAT(handovers[0].files, ElementsAre(*outcome.companionFile));
    EXPECT_FALSE(handovers[0].log);
    EXPECT_EQ(handovers[0].worship, worship.uploads);
    // The session remembers the worship files by path, without the names they are uploaded under.
    EXPECT_THAT(session->endedWorshipFiles(), ElementsAre(tmp / "worship-plan.json"));
}

// abandon() is a plain call with no task to run. It closes the log and still hands it to the
// uploader, but with no files, no usage event and no cleanup.
TEST_F(SessionEndTest, AbandoningClosesTheLogWithoutASummary) {
    auto session = makeSession();
    session->abandon();
    EXPECT_FALSE(session->log()->isOpen());
    // Nothing was added after the header written when the log was opened.
    EXPECT_THAT(logLines(session->log()->url()), ElementsAre("Header"));
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_TRUE(handovers[0].files.empty());
    EXPECT_EQ(handovers[0].log, session->log()->url());
    EXPECT_TRUE(usage.empty());
    EXPECT_TRUE(cleanups.empty());
}

}  // namespace
}  // namespace cantavo
