/*
 * Checks the session log through the files it leaves on disk and the lines it holds in memory.
 * Lines written while no log is open are held, then head the next log that opens; while one is
 * open, lines go to its file. The fixture's clock supplies the time wherever a call passes none,
 * so names and stamps can be compared exactly. Files are read only after close, end or
 * waitUntilIdle, because a write may still be under way when its call returns. The last tests use
 * the static functions, which need no open log.
 */
#include "log/SessionLog.h"

#include <sys/stat.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/BuildInfo.h"
#include "core/Dates.h"
#include "log/DiagnosticLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::readFile;
using testing::TempFolder;

// Splits a file at its line feeds. Blank lines are kept as empty strings and a last line without a
// line feed still counts, while a final line feed adds no empty entry: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines(const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::string text = readFile(p), line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// The log reads clock through this at each call, so a test moves time by assigning clock. Members
// are destroyed in reverse order, so the log goes before the clock it reads and the folder it
// writes to.
class SessionLogTest : public ::testing::Test {
protected:
    TempFolder tmp;
    Date clock = dates::localDate(2026, 12, 17, 10, 30, 0);
    SessionLog log{tmp / "Logs", [this] { return clock; }};
    Date at(int h, int m, int s, int ms) { return dates::localDate(2026, 12, 17, h, m, s, ms); }
};

TEST_F(SessionLogTest, LinesBeforeStartHeadTheNextSessionLog) {
    log.write("Language pack: built-in 1", at(10, 29, 58, 7));
    log.write("Bible Lookup: on", at(10, 29, 59, 999));
    auto session =
        log.open(at(10, 30, 0, 0), "Audio Input", {"App: Cantavo 0.1.0 (1), Release build", "From: ko  To: en"});
    ASSERT_TRUE(session);
    log.write("Status: Listening…", at(10, 30, 1, 250));
    // The session is still open here, so waiting for the pending writes takes the place of close
    // before the file is read.
    log.waitUntilIdle();
    // The name comes from the date given to open, cut to the minute, and the label.
    EXPECT_EQ(session->url().filename(), "2026-12-17 1030 Audio Input.log");
    // The header comes first, then the held lines with their own earlier times under "Before
    // Start:", then what was written after opening.
    EXPECT_THAT(lines(session->url()),
                ElementsAre("App: Cantavo 0.1.0 (1), Release build", "From: ko  To: en",
                            "Before Start:", "[10:29:58.007] Language pack: built-in 1",
                            "[10:29:59.999] Bible Lookup: on", "[10:30:01.250] Status: Listening…"));
    struct stat st {};
    ::stat(session->url().c_str(), &st);
    // The mask keeps only the permission bits; 0600 lets the owner read and write and gives group
    // and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Held lines that went into the session are gone from memory, so the next log does not repeat
    // them.
    EXPECT_TRUE(log.heldLines().empty());
}

TEST_F(SessionLogTest, HoldsOnlyTheLast200LinesWhileNoLogIsOpen) {
    for (int i = 1; i <= 201; ++i) log.write("line " + std::to_string(i), at(9, 0, 0, 0));
    auto held = log.heldLines();
    ASSERT_EQ(held.size(), 200u);
    EXPECT_EQ(held.front(), "[09:00:00.000] line 2");
    EXPECT_EQ(held.back(), "[09:00:00.000] line 201");
}

TEST_F(SessionLogTest, NoHeaderSectionWhenNothingWasHeld) {
    // Nothing was written before opening, so the file must not carry an empty "Before Start:"
    // section.
    auto session = log.open(clock, "Audio Input", {"Header"});
    ASSERT_TRUE(session);
    log.close(session);
    EXPECT_THAT(lines(session->url()), ElementsAre("Header"));
}

TEST_F(SessionLogTest, TwoLogsInOneMinuteWithOneLabelKeepBothAndLabelsAreSafe) {
    auto a = log.open(clock, "Sunday", {"first"});
    auto b = log.open(clock, "Sunday", {"second"});
    // A label with slashes must not lead out of the folder. The parent path below shows that the
    // file still lies directly in Logs.
    auto c = log.open(clock, "../../evil/name", {"third"});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->url().filename(), "2026-12-17 1030 Sunday.log");
    // The second log of the same minute and label gets a number instead of replacing the first,
    // whose content is checked at the end.
    EXPECT_EQ(b->url().filename(), "2026-12-17 1030 Sunday 2.log");
    EXPECT_EQ(c->url().parent_path(), tmp / "Logs");
    EXPECT_EQ(c->url().filename(), "2026-12-17 1030 -.-evil-name.log");
    log.close(a);
    log.close(b);
    log.close(c);
    EXPECT_THAT(lines(a->url()), ElementsAre("first"));
    EXPECT_THAT(lines(b->url()), ElementsAre("second"));
}

TEST_F(SessionLogTest, EndWritesTotalsAndSummaryOnceAndClosing) {
    auto session = log.open(at(10, 0, 0, 0), "Audio Input", {});
    log.translationChosen("T2");
    // The statistics are changed through a callback that gets the running totals. The times sort
    // to 600, 800 and 1900, which gives the median of 800 ms and the slowest of 1900 ms in the
    // summary.
    log.record([](SessionLog::Stats& s) {
        s.recognized += 3;
        s.translated += 2;
        s.untranslated += 1;
        s.emptyUtterances += 1;
        s.retries += 2;
        s.fallbacks += 1;
        s.milliseconds = {800, 1900, 600};
    });
    log.translated("T2", "T2", std::nullopt, at(10, 1, 0, 0));
    // A second line from the same engine writes no engine line; only the first use of T2 and the
    // switch to T1 do.
    log.translated("T2", "T2", std::nullopt, at(10, 1, 5, 0));
    log.translated("T1", "T2", "llmError", at(10, 1, 9, 0));
    log.translationEngineChanged("Translation: T2 → T1", at(10, 1, 10, 0));
    // end takes its time from the clock: 10:12:03 less the opening at 10:00:00 gives 12 min 03 s.
    clock = at(10, 12, 3, 0);
    auto url = log.end(session);
    ASSERT_TRUE(url);
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(log.end(session), std::nullopt);  // already closed
    // With the session ended there is no open log, so this line is held for the next one and stays
    // out of the finished file.
    log.write("after the session", at(10, 13, 0, 0));
    log.waitUntilIdle();
    EXPECT_THAT(lines(*url),
                ElementsAre("[10:01:00.000] Translation engine: T2",
                            "[10:01:09.000] Translation engine: T1 in place of T2 (llmError)",
                            "[10:01:10.000] Translation: T2 → T1",
                            "[10:12:03.000] Translation engines: chose T2; T2 2 lines, T1 1 line; 1 engine change",
                            "[10:12:03.000] Session stopped after 12 min 03 s: 3 lines recognized, 2 translated, "
                            "1 untranslated, 1 empty utterance, 2 retries, 1 fallback; translation median 800 ms, "
                            "slowest 1900 ms"));
    EXPECT_THAT(log.heldLines(), ElementsAre("[10:13:00.000] after the session"));
}

TEST_F(SessionLogTest, StatisticsAndEngineLinesNeedAnOpenLog) {
    // Without an open log these three calls leave nothing behind: no held line, and the 99 does
    // not turn up in the next session's totals.
    log.record([](SessionLog::Stats& s) { s.recognized = 99; });
    log.translated("T1", "T1", std::nullopt, clock);
    log.translationEngineChanged("change", clock);
    EXPECT_TRUE(log.heldLines().empty());
    auto session = log.open(clock, "x", {});
    auto url = log.end(session);
    // With no translation times recorded the summary leaves out the median and the slowest time
    // instead of printing zeros.
    EXPECT_THAT(lines(*url), ElementsAre("[10:30:00.000] Translation engines: no lines translated",
                                         "[10:30:00.000] Session stopped after 0 min 00 s: 0 lines recognized, "
                                         "0 translated, 0 untranslated, 0 empty utterances, 0 retries, 0 fallbacks"));
}

TEST_F(SessionLogTest, WritingToAGivenLogAndCloseWithoutSummary) {
    auto old = log.open(clock, "old", {});
    // Opening a second log does not close the first. Writes that name no log go to the newer one,
    // and the older one is still reached by passing it.
    auto current = log.open(clock, "new", {});
    log.write("to the old one", old, at(10, 30, 1, 0));
    log.write("to the current one", at(10, 30, 2, 0));
    log.close(old);
    // A line for a closed log is dropped; it must not slip into the log that is open now, as the
    // last check shows.
    log.write("dropped: closed", old, at(10, 30, 3, 0));
    log.close(current);
    EXPECT_THAT(lines(old->url()), ElementsAre("[10:30:01.000] to the old one"));
    EXPECT_THAT(lines(current->url()), ElementsAre("[10:30:02.000] to the current one"));
}

TEST_F(SessionLogTest, EightWritersLoseNoLineAndKeepTheirOrder) {
    auto session = log.open(clock, "threads", {});
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "t";
                line.append(std::to_string(t)).append(" ").append(std::to_string(i));
                // Eight threads read clock here, which works without a lock because nothing
                // assigns it while they run.
                log.write(std::move(line), clock);
            }
        });
    }
    for (auto& w : writers) w.join();
    // close has to put every queued line into the file before it returns, since the file is read
    // straight afterwards: 8 × 2000 = 16000 lines.
    log.close(session);
    auto all = lines(session->url());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kLines));
    // Holds the number expected next from each thread. Lines of different threads may mix freely,
    // but within one thread they must count up from 0.
    std::vector<int> next(kThreads, 0);
    for (const auto& l : all) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "[10:30:00.000] t%d %d", &t, &i), 2) << l;
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << "thread " << t;
        // Going on from the number just read means that one missing line is reported once, not
        // again for every later line of that thread.
        next[static_cast<std::size_t>(t)] = i + 1;
    }
}

// A snapshot copies the lines written since the last session began, or all held lines when there
// was none. The second one therefore lacks the line from 09:00.
TEST_F(SessionLogTest, SnapshotsHoldTheAppLogSinceTheLastSessionBegan) {
    log.write("before any session", at(9, 0, 0, 0));
    auto first = log.snapshot(clock, {"App: Cantavo"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "2026-12-17 1030 App.log");
    EXPECT_THAT(lines(*first), ElementsAre("Cantavo App Log", "Written: 2026-12-17 10:30:00 +0000", "App: Cantavo", "",
                                           "[09:00:00.000] before any session"));
    auto session = log.open(clock, "s", {});
    log.write("during the session", at(10, 31, 0, 0));
    auto second = log.snapshot(clock, {});
    ASSERT_TRUE(second);
    // The clock has not moved, so both snapshots fall in one minute and the second is numbered.
    EXPECT_EQ(second->filename(), "2026-12-17 1030 App 2.log");
    EXPECT_THAT(lines(*second), ElementsAre("Cantavo App Log", "Written: 2026-12-17 10:30:00 +0000", "",
                                            "[10:31:00.000] during the session"));
    log.close(session);
}

TEST_F(SessionLogTest, FailuresToCreateAreReportedNotThrown) {
    // A plain file in the place of a parent folder makes creating Logs fail whatever the user's
    // permissions are.
    testing::writeFile(tmp / "blocked", "a file where the folder should be");
    SessionLog blocked(tmp / "blocked" / "Logs", [this] { return clock; });
    EXPECT_EQ(blocked.open(clock, "x", {}), nullptr);
    EXPECT_EQ(blocked.snapshot(clock, {}), std::nullopt);
    EXPECT_FALSE(blocked.prepareFolder());
    auto held = blocked.heldLines();
    // Three calls failed, yet a single error line is held.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_THAT(held[0], HasSubstr("] ERROR: Could not create " + (tmp / "blocked" / "Logs").string() + ": "));
    EXPECT_TRUE(log.prepareFolder());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "Logs"));
}

TEST_F(SessionLogTest, DiagnosticLogWritesThroughWithErrorPrefix) {
    DiagnosticLog engines("engines", log);
    engines.notice("Loading the speech recognition engine…");
    engines.debug("cache hit");
    engines.error("Download failed");
    // Only errors get a prefix. The category "engines" does not appear in the line, and debug
    // messages are kept like notices.
    EXPECT_THAT(log.heldLines(), ElementsAre("[10:30:00.000] Loading the speech recognition engine…",
                                             "[10:30:00.000] cache hit", "[10:30:00.000] ERROR: Download failed"));
}

TEST(SessionLogFiles, ResolveListAndMove) {
    TempFolder tmp;
    auto logs = tmp / "Logs";
    testing::writeFile(logs / "2026-12-17 1030 B.log", "b");
    testing::writeFile(logs / "2026-12-01 0900 A.log", "a");
    testing::writeFile(logs / "notes.txt", "n");
    // The files were written newest first, so this shows that the list is sorted by name, which is
    // by date given the names' form. Files without the .log ending are left out.
    EXPECT_THAT(SessionLog::logFiles(logs),
                ElementsAre(logs / "2026-12-01 0900 A.log", logs / "2026-12-17 1030 B.log"));
    EXPECT_TRUE(SessionLog::logFiles(tmp / "missing").empty());

    // A path that exists is returned as it is, whatever its ending. A missing one is looked up by
    // file name in the log folder, but only for a .log file; otherwise the path comes back
    // unchanged.
    EXPECT_EQ(SessionLog::resolve((logs / "notes.txt").string(), logs), logs / "notes.txt");
    EXPECT_EQ(SessionLog::resolve("/elsewhere/2026-12-01 0900 A.log", logs), logs / "2026-12-01 0900 A.log");
    EXPECT_EQ(SessionLog::resolve("/elsewhere/missing.log", logs), std::filesystem::path("/elsewhere/missing.log"));
    EXPECT_EQ(SessionLog::resolve("/elsewhere/notes.txt", logs), std::filesystem::path("/elsewhere/notes.txt"));

    auto old = tmp / "OldLogs";
    testing::writeFile(old / "x.log", "x");
    testing::writeFile(old / "2026-12-01 0900 A.log", "older copy");
    testing::writeFile(old / "keep.txt", "k");
    // Only x.log moves: the other log has a namesake in the target folder and keep.txt is not a
    // log, so the count is 1.
    EXPECT_EQ(SessionLog::moveLogs(old, logs), 1);
    EXPECT_EQ(readFile(logs / "x.log"), "x");
    EXPECT_EQ(readFile(logs / "2026-12-01 0900 A.log"), "a");  // an existing log is not overwritten
    EXPECT_TRUE(std::filesystem::exists(old / "keep.txt"));
    EXPECT_EQ(SessionLog::moveLogs(tmp / "none", logs), 0);
}

TEST(SessionLogFiles, FoldersAndEnvironmentLines) {
    std::string home = std::getenv("HOME");
    EXPECT_EQ(SessionLog::defaultFolder(), std::filesystem::path(home) / ".local/share/Cantavo/Logs");
    EXPECT_EQ(SessionLog::oldFolder(), std::filesystem::path(home) / "Documents/Cantavo/Logs");
    auto env = SessionLog::environment();
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env[0], "App: Cantavo " + std::string(build::shortVersion()) + " (" + std::string(build::buildNumber()) +
                          "), Release build");
    // These values differ from computer to computer, so only the form of the line is checked.
    EXPECT_THAT(env[1], ::testing::MatchesRegex("Computer: .+, [0-9]+ GB, .+"));
    EXPECT_THAT(env[2], ::testing::MatchesRegex("Chip: .+, [0-9]+\\+[0-9]+ CPU cores, [0-9]+ GPU cores"));
    EXPECT_EQ(SessionLog::localTimestamp(dates::localDate(2026, 1, 2, 3, 4, 5)), "2026-01-02 03:04:05 +0000");
}

}  // namespace
}  // namespace cantavo
