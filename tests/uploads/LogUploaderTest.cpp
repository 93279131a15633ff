/*
 * Checks how the uploader remembers and queues a session's files, picks worship files by size,
 * sends or drops each job, and holds jobs back while a playlist runs. Tests that need a queue
 * build a LogsRig, whose outbox starts offline, so payloads can be examined before goOnline() lets
 * them through to the service double. A payload is either a plain path or the JSON of a
 * NamedUpload, which sends a file under another name. Results are read from the settings keys, the
 * uploader's lines, the wake-ups it asked for and the requests received. Time moves only when a
 * test advances the executor.
 */
#include "uploads/LogUploader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Files.h"
#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "support/TempFolder.h"
#include "uploads/HomeFolder.h"
#include "uploads/LogsRig.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::LogsRig;
using testing::readFile;
using testing::writeFile;
using Strings = std::vector<std::string>;
using Paths = std::vector<fs::path>;

// Goes through the same json() the uploader uses, so a comparison does not depend on key order or
// escaping written out by hand.
std::string named(const fs::path& path, const std::string& name) { return LogUploader::NamedUpload{path, name}.json(); }

// Makes a file of the given length without writing its bytes. The empty file comes first because
// resize_file needs an existing file.
void sized(const fs::path& path, std::uintmax_t size) {
    writeFile(path, "");
    fs::resize_file(path, size);  // sparse, as `truncate -s` makes it
}

// ---- A session's end

TEST(LogUploader, ASessionThatEndsWithConsentQueuesItsFilesThenItsWorshipFiles) {
    LogsRig rig;
    const auto log = rig.file("2026-12-20 1000 Sermon.log", "log");
    const auto companion = rig.file("2026-12-20 1000 Sermon.cantavo.json", "{}");
    // worship-plan.json is never written here, yet its job is queued below: sessionEnded takes
    // named uploads as given, and a missing file matters only when the job is sent.
    const LogUploader::NamedUpload plan{rig.folder / "worship-plan.json", "2026-12-20 1000 Sermon worship-plan.json"};
    rig.uploader->sessionStarted(log, rig.executor.date(), rig.folder.path());
    rig.uploader->sessionEnded({log, companion}, log, {plan});
    // The order counts: the session's own files in the order given, then the named uploads.
    EXPECT_EQ(rig.payloads(), (Strings{log.string(), companion.string(), plan.json()}));
    // The leading brace tells a named upload from a plain path; the loop below relies on it too.
    EXPECT_EQ(plan.json().front(), '{');
    // Only the session's own files are remembered for sending again, not the plan.
    EXPECT_EQ(rig.defaults->stringList("lastSessionFiles"), (Strings{log.string(), companion.string()}));
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgress"));
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgressFolder"));
    // The start time outlives the session; only the log and its folder are cleared.
    EXPECT_TRUE(rig.defaults->contains("sessionLogInProgressStarted"));

    // The queue's own files hold the jobs, as the next launch reads them.
    const auto reloaded = Outbox::load(rig.folder / "Outbox");
    ASSERT_EQ(reloaded.size(), 3u);
    // The three jobs were added without the clock moving, so their creation times give no order to
    // rely on after loading. A set compares the contents alone.
    std::set<std::string> stored;
    for (const auto& job : reloaded) {
        EXPECT_EQ(job.kind, "log");
        stored.insert(job.payload);
        if (job.payload.front() == '{') EXPECT_EQ(LogUploader::NamedUpload::fromJson(job.payload), plan);
    }
    EXPECT_EQ(stored, (std::set<std::string>{log.string(), companion.string(), plan.json()}));

    // Without consent nothing is queued, but the files are still remembered, so the last session
    // can be offered later.
    LogsRig off(false);
    off.uploader->sessionEnded({log, companion}, log, {plan});
    EXPECT_TRUE(off.payloads().empty());
    EXPECT_EQ(off.defaults->stringList("lastSessionFiles"), (Strings{log.string(), companion.string()}));
}

TEST(LogUploader, TheInProgressMarkIsClearedOnlyByItsOwnSessionOrOneWithoutALog) {
    LogsRig rig;
    const auto log = rig.file("a.log", "a");
    const auto other = rig.file("b.log", "b");
    // An earlier session's list, there to show that ending a session with no files does not
    // overwrite it.
    rig.defaults->setStringList("lastSessionFiles", {"/earlier.log"});
    rig.uploader->sessionStarted(log, rig.executor.date(), std::nullopt);
    EXPECT_EQ(rig.defaults->string("sessionLogInProgress"), log.string());
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgressFolder"));
    // The running log is in use. The remembered /earlier.log is not reported, as no such file is
    // on disk.
    EXPECT_EQ(rig.uploader->filesInUse(), (std::set<std::string>{"a.log"}));

    // An empty list remembers and queues nothing, worship uploads neither.
    rig.uploader->sessionEnded({}, other, {{rig.folder / "worship-plan.json", "x"}});
    // The session that ended had b.log while the mark names a.log, so the mark stays.
    EXPECT_EQ(rig.defaults->string("sessionLogInProgress"), log.string());
    EXPECT_EQ(rig.defaults->stringList("lastSessionFiles"), (Strings{"/earlier.log"}));
    EXPECT_TRUE(rig.payloads().empty());

    // A session that ends without a log clears whatever mark is there, here the one for a.log.
    rig.uploader->sessionEnded({}, std::nullopt, {});
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgress"));
    EXPECT_EQ(rig.defaults->date("sessionLogInProgressStarted"), rig.executor.date());
    // No session started without a log.
    rig.uploader->sessionStarted(std::nullopt, rig.executor.date(), rig.folder.path());
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgress"));
}

TEST(LogUploader, AMovedLogIsFoundInTheLogsFolderAndAGoneFileIsLeftOut) {
    LogsRig rig;
    const auto moved = rig.logs / "2026-12-20 1000 Sermon.log";
    writeFile(moved, "moved");
    const auto srt = rig.file("kept.srt", "1");
    // Three remembered paths, one for each outcome: a log now found only in the logs folder, a
    // file that is nowhere, and one still in its old place.
    rig.defaults->setStringList("lastSessionFiles",
                                {(rig.folder / "old place" / "2026-12-20 1000 Sermon.log").string(),
                                 (rig.folder / "gone.cantavo.json").string(), srt.string()});
    // The moved log comes back under its new path, the gone file is left out, and the order of the
    // list is kept.
    EXPECT_EQ(rig.uploader->lastSessionFiles(), (Paths{moved, srt}));
    EXPECT_EQ(rig.uploader->filesInUse(), (std::set<std::string>{"2026-12-20 1000 Sermon.log", "kept.srt"}));
    // The same lookup serves a single payload: the old path does not exist, so its last component
    // is looked for in the logs folder.
    const auto upload = LogUploader::upload((rig.folder / "old place" / "2026-12-20 1000 Sermon.log").string(), rig.logs);
    EXPECT_EQ(upload.url, moved);
    EXPECT_EQ(upload.name, "2026-12-20 1000 Sermon.log");
    // A value of another kind reads as none.
    rig.defaults->setString("lastSessionFiles", "not a list");
    EXPECT_TRUE(rig.uploader->lastSessionFiles().empty());
}

TEST(LogUploader, SendingTheLastSessionQueuesOnlyExistingFilesAndWorshipFilesThatWereListed) {
    LogsRig rig;
    const auto session = rig.folder / "2026-12-20 1000 Sermon";
    const auto log = session / "2026-12-20 1000 Sermon.log";
    writeFile(log, "log");
    writeFile(session / "worship-plan.json", "{}");
    writeFile(session / "worship-moves.jsonl", "{}\n");
    const auto companion = session / "2026-12-20 1000 Sermon.cantavo.json";
    writeFile(companion, "{}");

    // Four paths are listed and one is gone, so three jobs are counted. worship-moves.jsonl lies
    // in the same folder but was not listed, so it is not queued.
    EXPECT_EQ(rig.uploader->sendLastSession({session / "gone.log", log, companion, session / "worship-plan.json"}), 3);
    // The worship file is renamed with the log's stem in front, which keeps plans of different
    // sessions apart at the service.
    EXPECT_EQ(rig.payloads(),
              (Strings{log.string(), companion.string(),
                       named(session / "worship-plan.json", "2026-12-20 1000 Sermon worship-plan.json")}));

    // A worship file without any ".log" among the files: the plain files only.
    LogsRig noLog;
    EXPECT_EQ(noLog.uploader->sendLastSession({companion, session / "worship-plan.json"}), 1);
    EXPECT_EQ(noLog.payloads(), (Strings{companion.string()}));

    // With consent off the answer is 0 even though the log exists.
    LogsRig off(false);
    EXPECT_EQ(off.uploader->sendLastSession({log}), 0);
    EXPECT_TRUE(off.payloads().empty());
}

// ---- Worship files

TEST(LogUploader, WorshipFilesArePickedBySizeWithTheNoteWordForWord) {
    testing::TempFolder folder;
    // This log does not exist; only its stem is used, as the prefix of the upload names.
    const fs::path log = "/x/2026-12-20 1000 Worship.log";
    const std::string base = "2026-12-20 1000 Worship";
    // No worship files, or no folder at all, is an ordinary case: no uploads and no note.
    EXPECT_TRUE(LogUploader::worshipUploads(folder.path(), log, 5'242'880).uploads.empty());
    EXPECT_EQ(LogUploader::worshipUploads(folder.path(), log, 5'242'880).note, std::nullopt);
    EXPECT_TRUE(LogUploader::worshipUploads(std::nullopt, log, 5'242'880).uploads.empty());

    // The limit passed in is 5 * 1024 * 1024 bytes. 12'800 bytes are 12.5 KB and show as 12, and
    // 7'340'032 are exactly 7.0 MB, over the limit, so the moves file appears only in the note.
    sized(folder / "worship-windows.jsonl", 12'800);
    sized(folder / "worship-plan.json", 3'000);
    sized(folder / "worship-moves.jsonl", 7'340'032);
    auto result = LogUploader::worshipUploads(folder.path(), log, 5'242'880);
    EXPECT_EQ(result.uploads, (std::vector<LogUploader::NamedUpload>{
                                  {folder / "worship-windows.jsonl", base + " worship-windows.jsonl"},
                                  {folder / "worship-plan.json", base + " worship-plan.json"}}));
    EXPECT_EQ(result.note,
              "Worship files queued too: the windows (12 KB) and the plan as it was at Stop (it is rewritten when a "
              "song or slide is added); Worship: the moves file was too big to send (7.0 MB, over the 5 MB limit)");

    // One round: the three file sizes, how many files should be picked, and the exact note, where
    // nullopt means no note.
    struct Case {
        std::uintmax_t windows, plan, moves;
        std::size_t uploads;
        std::optional<std::string> note;
    };
    // The limit itself still passes: 5'242'880 bytes are queued, one byte more is refused and
    // shows as 5.0 MB. Sizes are rounded down but never shown below 1 KB, so 500 and 1'025 bytes
    // both read "1 KB". A file of 0 bytes is treated as if it were not there.
    const std::vector<Case> cases = {
        {5'242'880, 0, 500, 2, "Worship files queued too: the windows (5120 KB) and the slide changes (1 KB)"},
        {5'242'881, 0, 1'025, 1,
         "Worship files queued too: the slide changes (1 KB); Worship: the windows file was too big to send (5.0 MB, "
         "over the 5 MB limit)"},
        {0, 0, 0, 0, std::nullopt},
        {1, 1, 2'048, 3,
         "Worship files queued too: the windows (1 KB) and the plan as it was at Stop (it is rewritten when a song "
         "or slide is added) and the slide changes (2 KB)"},
    };
    // The folder is shared between rounds, so all three sizes are set each time; otherwise a file
    // from the round before would count.
    for (const auto& c : cases) {
        sized(folder / "worship-windows.jsonl", c.windows);
        sized(folder / "worship-plan.json", c.plan);
        sized(folder / "worship-moves.jsonl", c.moves);
        result = LogUploader::worshipUploads(folder.path(), log, 5'242'880);
        EXPECT_EQ(result.uploads.size(), c.uploads) << c.windows;
        EXPECT_EQ(result.note, c.note) << c.windows;
    }
}

// ---- The sender

struct SendCase {
    const char* what;
    // nullopt stands for a choice not made yet. It is refused with the same line as a plain no.
    std::optional<bool> sessionLogs;
    bool token;
    bool remoteAllows;
    bool present;
    // The one line the uploader should write. It names the first reason that applies.
    std::string line;
};

TEST(LogUploader, TheSenderDropsWhatMayNotOrCannotBeSentAndSaysWhy) {
    // The fourth case breaks two conditions at once and expects the signed-out line, which fixes
    // the order: the token is checked before the file. The other cases break one condition each.
    const std::vector<SendCase> cases = {
        {"turned off", false, true, true, true, "Upload of a.log dropped: sending logs was turned off"},
        {"undecided", std::nullopt, true, true, true, "Upload of a.log dropped: sending logs was turned off"},
        {"remote", true, true, false, true, "Upload of a.log dropped: switched off remotely"},
        {"no token, file gone", true, false, true, false, "Upload of a.log dropped: this computer is signed out"},
        {"gone", true, true, true, false, "Upload of a.log dropped: the file is gone"},
    };
    for (const auto& c : cases) {
        // The rig starts with consent given, so the job gets into the queue; the case's conditions
        // are set only afterwards.
        LogsRig rig;
        const auto log = rig.file("a.log", "text");
        rig.uploader->sessionEnded({log}, log, {});
        ASSERT_EQ(rig.payloads().size(), 1u) << c.what;
        // Consent as it is when the job is sent, not as it was when it was queued.
        rig.choices->setSessionLogs(c.sessionLogs);
        rig.remoteAllows = c.remoteAllows;
        if (!c.token) rig.api.tokens.remove();
        if (!c.present) fs::remove(log);
        rig.goOnline();
        EXPECT_EQ(rig.lines, (Strings{c.line})) << c.what;
        // The decision falls before anything is sent, and a dropped job leaves the queue instead
        // of being tried again.
        EXPECT_EQ(rig.service.requestCount(), 0u) << c.what;
        EXPECT_TRUE(rig.outbox->jobs().empty()) << c.what;
        // A dropped file must not be noted as uploaded, because the cleanup goes by that list.
        EXPECT_TRUE(FileCleanup::uploadedLogs(*rig.defaults).empty()) << c.what;
    }
}

TEST(LogUploader, AFileIsSentMaskedUnderItsNameAndAPlainOneIsNotedForTheCleanup) {
    LogsRig rig;
    // Two near matches in one text: the home followed by a slash is masked, while /home/operator2
    // merely begins with the same letters and stays.
    const std::string text = "Logs in /home/operator/.local/share/Cantavo/Logs, not /home/operator2\n";
    const std::string masked = "Logs in ~/.local/share/Cantavo/Logs, not /home/operator2\n";
    const auto log = rig.file("2026-12-20 1000 Sermon.log", text);
    const auto companion = rig.file("2026-12-20 1000 Sermon.cantavo.json", R"({"file":"\/home\/operator\/a.srt"})");
    // 2'000 bytes are 1.95 KB, which shows below that the size in the line is rounded down to 1
    // KB.
    const auto plan = rig.file("worship-plan.json", std::string(2'000, 'p'));
    rig.uploader->sessionEnded({log, companion}, log, {{plan, "2026-12-20 1000 Sermon worship-plan.json"}});
    rig.goOnline();

    const auto requests = rig.uploads();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "PUT");
    // The name is one path segment of the target, so its spaces are percent-encoded.
    EXPECT_EQ(requests[0].target, "/v1/uploads/log/2026-12-20%201000%20Sermon.log");
    EXPECT_EQ(requests[0].body, masked);
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer device-token");
    // JSON may write a slash as \/, and the home is masked in that form too; the text after it
    // keeps its escaping.
    EXPECT_EQ(requests[1].body, R"({"file":"~\/a.srt"})");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    // The target carries the name from the payload, not the file's own name, worship-plan.json.
    EXPECT_EQ(requests[2].target, "/v1/uploads/log/2026-12-20%201000%20Sermon%20worship-plan.json");
    // Unlike the worship note, these lines have no lower bound of 1 KB: the two short files read
    // "0 KB".
    EXPECT_EQ(rig.lines, (Strings{"Uploaded 2026-12-20 1000 Sermon.log (0 KB)",
                                  "Uploaded 2026-12-20 1000 Sermon.cantavo.json (0 KB)",
                                  "Uploaded 2026-12-20 1000 Sermon worship-plan.json (1 KB)"}));
    // The named upload is none of the cleanup's logs.
    const auto noted = FileCleanup::uploadedLogs(*rig.defaults);
    EXPECT_EQ(noted.size(), 2u);
    EXPECT_TRUE(noted.contains("2026-12-20 1000 Sermon.log"));
    EXPECT_TRUE(noted.contains("2026-12-20 1000 Sermon.cantavo.json"));
    EXPECT_TRUE(rig.outbox->jobs().empty());
}

TEST(LogUploader, AFifoOrAFolderReadsAsAGoneFileInsteadOfBlockingTheQueue) {
    // A plain open of a fifo waits for a writer and reading /dev/zero never ends, so either could
    // hold up the queue for good. Each must be taken for a missing file without being read.
    for (const std::string kind : {"fifo", "folder", "device"}) {
        LogsRig rig;
        fs::path path = rig.folder / ("odd-" + kind + ".log");
        if (kind == "fifo") ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        if (kind == "folder") fs::create_directories(path);
        // This replaces the path in the rig's folder, so the line expected below names "zero".
        if (kind == "device") path = "/dev/zero";
        rig.outbox->add("log", path.string());
        rig.goOnline();
        EXPECT_EQ(rig.lines, (Strings{"Upload of " + path.filename().string() + " dropped: the file is gone"})) << kind;
        EXPECT_EQ(rig.service.requestCount(), 0u);
    }
}

TEST(LogUploader, ARefusedUploadIsLoggedAndTriedAgainByTheQueue) {
    LogsRig rig;
    // The service answers with an error, which is a failed try. It is neither a drop nor a lost
    // connection, so the job stays and its attempt is counted.
    rig.service.answer("PUT v1/uploads/log/", {500, {}, R"({"error":"busy"})"});
    const auto log = rig.file("a.log", std::string(3'000, 'x'));
    rig.outbox->add("log", log.string());
    rig.goOnline();
    ASSERT_EQ(rig.lines.size(), 1u);
    // Only the start of the line is fixed, as the rest describes the error.
    EXPECT_TRUE(rig.lines[0].starts_with("ERROR: Upload of a.log failed, will retry: ")) << rig.lines[0];
    ASSERT_EQ(rig.outbox->jobs().size(), 1u);
    EXPECT_EQ(rig.outbox->jobs()[0].attempts, 1);

    rig.service.answer("PUT v1/uploads/log/", {200, {}, "{}"});
    // The first retry is due 60 seconds after the failure; 61 goes past it, and the queue starts
    // that pass by itself.
    rig.executor.advance(Seconds(61));
    // 3'000 bytes are 2.9 KB, rounded down to 2.
    EXPECT_EQ(rig.lines.back(), "Uploaded a.log (2 KB)");
    EXPECT_TRUE(rig.outbox->jobs().empty());
}

TEST(LogUploader, APayloadThatIsNeitherANamedUploadNorAPathIsDroppedAsGone) {
    // A named upload is taken as it stands: the path need not exist and is not looked up in the
    // logs folder.
    EXPECT_EQ(LogUploader::upload(R"({"path":"/x/a.jsonl","name":"b.jsonl"})", "/logs"),
              (LogUploader::Upload{"/x/a.jsonl", "b.jsonl"}));
    // Only both texts make a named upload; anything else is a path.
    EXPECT_EQ(LogUploader::upload(R"({"path":"/x/a.jsonl"})", "/logs").name, R"(a.jsonl"})");
    // The byte 0xff is not valid UTF-8. In the name it becomes the replacement character U+FFFD,
    // the bytes ef bf bd.
    EXPECT_EQ(LogUploader::upload("/x/\xff.log", "/logs").name, "\xef\xbf\xbd.log");
    EXPECT_EQ(LogUploader::upload("", "/logs").name, "");

    LogsRig rig;
    // The path is a number, so this is no named upload. Read as a path it leads to no file, and
    // the job is dropped instead of staying in the queue.
    rig.outbox->add("log", R"({"path":1,"name":"x"})");
    rig.goOnline();
    EXPECT_EQ(rig.lines.size(), 1u);
    EXPECT_TRUE(rig.lines[0].ends_with(" dropped: the file is gone")) << rig.lines[0];
    EXPECT_TRUE(rig.outbox->jobs().empty());
}

// ---- Playlists

TEST(LogUploader, DuringAPlaylistOneSmallFileGoesEachMinuteAndTheRestWaitsForStop) {
    LogsRig rig;
    // Two separate flags: this one tells the uploader that a playlist is on, while rig.running is
    // what it hears when it asks whether a session runs now.
    rig.uploader->setPlaylistRunning(true);
    rig.running = true;
    const auto first = rig.file("1.log", "one");
    const auto second = rig.file("2.cantavo.json", "{}");
    const auto runningLog = rig.file("3.log", "running");
    const auto crash = rig.file("Cantavo-2026-12-20-100000.ips", "crash");
    rig.uploader->sessionStarted(runningLog, rig.executor.date(), std::nullopt);
    // Only 1.log and 2.cantavo.json may go during the playlist. 3.log belongs to the running
    // session, the named upload and the crash report are not small session files, and these three
    // wait for Stop.
    rig.outbox->add("log", first.string());
    rig.outbox->add("log", second.string());
    rig.outbox->add("log", runningLog.string());
    rig.outbox->add("log", named(rig.folder / "worship-plan.json", "x worship-plan.json"));
    rig.outbox->add("log", crash.string());
    rig.goOnline();
    EXPECT_EQ(rig.lines, (Strings{"Uploaded 1.log (0 KB)"}));
    // The rig only records the delay asked for and starts nothing itself, which is why the passes
    // below are started by hand.
    EXPECT_EQ(rig.wakeUps, (std::vector<double>{60}));
    EXPECT_EQ(rig.outbox->jobs().size(), 4u);

    // The next small file waits out the minute, and the queue is woken when it is over.
    rig.executor.advance(Seconds(30));
    // Half a minute after the first upload this pass must send nothing.
    spawn(rig.executor, rig.outbox->run());
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.lines.size(), 1u);
    EXPECT_EQ(rig.wakeUps, (std::vector<double>{60}));  // one wake-up already pending
    // 30 + 30 seconds make the full minute, so the second small file may go now.
    rig.executor.advance(Seconds(30));
    spawn(rig.executor, rig.outbox->run());
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.lines, (Strings{"Uploaded 1.log (0 KB)", "Uploaded 2.cantavo.json (0 KB)"}));
    // The first wake-up has run its 60 seconds, so a new one may be asked for.
    EXPECT_EQ(rig.wakeUps, (std::vector<double>{60, 60}));
    ASSERT_EQ(rig.outbox->jobs().size(), 3u);

    // After Stop the rest goes.
    rig.running = false;
    // Ending the session clears the mark on 3.log. The playlist flag stays on, so it is the
    // stopped session that lets the rest go.
    rig.uploader->sessionEnded({}, runningLog, {});
    spawn(rig.executor, rig.outbox->run());
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.outbox->jobs().empty());
    // Two lines from before and one for each of the three jobs left. The plan file was never
    // written, so its job ends as a drop.
    EXPECT_EQ(rig.lines.size(), 5u);
    EXPECT_EQ(rig.lines[2], "Uploaded 3.log (0 KB)");
    EXPECT_EQ(rig.lines[3], "Upload of x worship-plan.json dropped: the file is gone");
    EXPECT_EQ(rig.lines[4], "Uploaded Cantavo-2026-12-20-100000.ips (0 KB)");
}

TEST(LogUploader, AWakeUpComesAfterOneSecondAtTheLeastAndNeverTwiceWhilePending) {
    LogsRig rig;
    rig.uploader->setPlaylistRunning(true);
    const auto a = rig.file("a.log", "a");
    const auto b = rig.file("b.log", "b");
    // Sent between items: the minute counts from here, with no wake-up.
    rig.outbox->add("log", a.string());
    // No session runs yet, so the file is sent without the playlist's limit, but it still starts
    // the minute.
    rig.goOnline();
    ASSERT_EQ(rig.lines, (Strings{"Uploaded a.log (0 KB)"}));
    EXPECT_TRUE(rig.wakeUps.empty());

    rig.running = true;
    // 59.8 of the 60 seconds are over. The 0.2 left are raised to a wake-up of 1 second.
    rig.executor.advance(Seconds(59.8));
    EXPECT_FALSE(rig.uploader->sendsWhileCaptionsRun(b.string()));
    EXPECT_EQ(rig.wakeUps, (std::vector<double>{1}));
    // At 59.9 seconds the answer is still no, but the wake-up of 1 second is pending and no second
    // one is asked for.
    rig.executor.advance(Seconds(0.1));
    EXPECT_FALSE(rig.uploader->sendsWhileCaptionsRun(b.string()));
    EXPECT_EQ(rig.wakeUps, (std::vector<double>{1}));
    // 59.8 + 0.1 + 0.2 = 60.1 seconds, past the minute. The answer goes by the clock and does not
    // wait for the pending wake-up.
    rig.executor.advance(Seconds(0.2));
    EXPECT_TRUE(rig.uploader->sendsWhileCaptionsRun(b.string()));

    EXPECT_TRUE(LogUploader::isSmallSessionFile("/x/a.log"));
    EXPECT_TRUE(LogUploader::isSmallSessionFile("/x/a.cantavo.json"));
    // The whole ending .cantavo.json is needed; .json alone is not enough.
    EXPECT_FALSE(LogUploader::isSmallSessionFile("/x/a.json"));
    // A named upload is never small in this sense, even when its path ends in .log.
    EXPECT_FALSE(LogUploader::isSmallSessionFile(named("/x/a.log", "a.log")));
    // The minute is over, yet without a playlist nothing may go while captions run.
    rig.uploader->setPlaylistRunning(false);
    EXPECT_FALSE(rig.uploader->sendsWhileCaptionsRun(b.string()));
}

// ---- Waiting for uploads

TEST(LogUploader, WaitingCountsOnlyLogJobsQueuedSinceTheGivenTime) {
    LogsRig rig;
    const Date start = rig.executor.date();
    // Two jobs that must not hold up a wait: one of another kind, and a log job that counts only
    // if the wait starts early enough. The rig stays offline, so neither leaves the queue.
    rig.outbox->add("usage", "{}");
    rig.outbox->add("log", "/x/a.log");
    auto jobs = [&rig] { return rig.outbox->jobs(); };

    // Runs a wait that should end without the clock moving; nullopt would mean it was still
    // waiting. The coroutine refers to `answer` and `task` in this scope, so a wait that outlasts
    // the call must not be started here. The longer one below keeps both in the test's scope.
    auto wait = [&](Date since, Seconds timeout) {
        std::optional<bool> answer;
        auto task = [&]() -> Task<void> { answer = co_await rig.uploader->waitForUploads(since, timeout, jobs, Seconds(1)); };
        spawn(rig.executor, task());
        rig.executor.runUntilIdle();
        return answer;
    };
    // The job was created before `queuedSince`: nothing to wait for.
    EXPECT_EQ(wait(start + std::chrono::seconds(1), Seconds(15)), true);
    const Date waited = rig.executor.date();
    std::optional<bool> answer;
    // From `start` on, the log job counts and never leaves, so this wait can end only by its
    // timeout.
    auto task = [&]() -> Task<void> { answer = co_await rig.uploader->waitForUploads(start, Seconds(15), jobs, Seconds(1)); };
    spawn(rig.executor, task());
    rig.executor.runUntilIdle();
    EXPECT_EQ(answer, std::nullopt);
    rig.executor.advance(Seconds(14.5));
    EXPECT_EQ(answer, std::nullopt);
    // The queue is looked at once a second against a limit of 15. There was no answer at 14.5
    // seconds and there is one by 15.5, and false means that jobs were still waiting.
    rig.executor.advance(Seconds(1));
    EXPECT_EQ(answer, false);
    EXPECT_EQ(rig.executor.date() - waited, std::chrono::duration_cast<Date::duration>(Seconds(15.5)));

    LogsRig empty;
    answer.reset();
    auto none = [&]() -> Task<void> {
        // Date::min() lets a job of any age count, so the immediate true comes from the empty list
        // alone.
        answer = co_await empty.uploader->waitForUploads(Date::min(), Seconds(15), [] { return std::vector<Outbox::Job>{}; },
                                                         Seconds(1));
    };
    spawn(empty.executor, none());
    empty.executor.runUntilIdle();
    EXPECT_EQ(answer, true);
}

// ---- The sermon-preparation log

TEST(LogUploader, TwoSermonPrepSavesInOneMinuteKeepTheLaterTextAndQueueItOnce) {
    LogsRig rig;
    SermonPrep prep;
    prep.notes = "Nicodemus came by night";
    const Date now = rig.executor.date();
    const auto first = rig.uploader->sermonPrepSaved(prep, PreparedSermon::make(prep, LanguagePack()), {"Language pack: a"},
                                                     now, rig.logs);
    prep.notes = "Nicodemus came by night, John 3";
    const auto second = rig.uploader->sermonPrepSaved(prep, PreparedSermon::make(prep, LanguagePack()),
                                                      {"Language pack: a"}, now + std::chrono::seconds(20), rig.logs);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_TRUE(first->filename().string().ends_with(" Sermon Prep.log"));
    // The second save replaced the file: it holds the later notes and the later time.
    EXPECT_EQ(readFile(*second), PreparedSermon::uploadText(prep, PreparedSermon::make(prep, LanguagePack()),
                                                            {"Language pack: a"}, now + std::chrono::seconds(20)));
    // Each save adds a job of its own, so the same path stands in the queue twice. Both jobs point
    // to the one file, which now holds the later text.
    EXPECT_EQ(rig.payloads(), (Strings{first->string(), first->string()}));
    EXPECT_EQ(rig.lines.back(), "Sermon prep queued for upload: " + first->filename().string());

    // A folder that cannot be made: the line, no file, no job.
    LogsRig blocked;
    // A plain file stands where the parent folder should be, so the Logs folder below it cannot be
    // made.
    writeFile(blocked.folder / "file", "x");
    EXPECT_EQ(blocked.uploader->sermonPrepSaved(prep, PreparedSermon::make(prep, LanguagePack()), {}, now,
                                                blocked.folder / "file" / "Logs"),
              std::nullopt);
    ASSERT_EQ(blocked.lines.size(), 1u);
    EXPECT_TRUE(blocked.lines[0].starts_with("Could not write the sermon prep file: ")) << blocked.lines[0];
    EXPECT_TRUE(blocked.payloads().empty());
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

TEST(LogUploader, HostilePayloadsAreSentUnderOneNameInTheirFolderOrDropped) {
    for (const auto& entry : fs::directory_iterator(testing::fixturePath("hostile/log-payloads"))) {
        std::string payload = readFile(entry.path());
        // The payload ends at the first zero byte. Without one, find gives npos and the whole text
        // is kept.
        payload = payload.substr(0, payload.find('\0'));
        testing::LogsRig rig;
        rig.outbox->add("log", payload);
        rig.goOnline();
        const std::string what = entry.path().filename().string();
        // Whatever the payload holds, its job must leave the queue in one pass, with a single line
        // saying whether it was sent or dropped.
        EXPECT_TRUE(rig.outbox->jobs().empty()) << what;
        ASSERT_EQ(rig.lines.size(), 1u) << what;
        EXPECT_TRUE(rig.lines[0].starts_with("Uploaded ") || rig.lines[0].ends_with(" dropped: the file is gone"))
            << what << ": " << rig.lines[0];
        for (const auto& request : rig.uploads()) {
            const std::string prefix = "/v1/uploads/log/";
            // Checked first, because the search for a further slash starts right behind this
            // prefix.
            ASSERT_TRUE(request.target.starts_with(prefix)) << what << ": " << request.target;
            // No slash may follow the prefix, so the name stays one segment and cannot reach
            // another place under the service's address.
            EXPECT_EQ(request.target.find('/', prefix.size()), std::string::npos) << what << ": " << request.target;
        }
    }
}

TEST(HomeFolder, HostileHomesAndTextsAreMaskedLiterallyOrLeftAlone) {
    for (const auto& entry : fs::directory_iterator(testing::fixturePath("hostile/home-mask"))) {
        const std::string input = readFile(entry.path());
        // Each fixture holds the home, a zero byte, then the text. The home therefore cannot
        // contain a zero byte, while the text may.
        const std::string home = input.substr(0, input.find('\0'));
        const std::string data = input.substr(input.find('\0') + 1);
        const std::string masked = HomeFolder::tilde(data, home);
        // One "~" takes the place of a whole home, so masking can never make a text longer.
        EXPECT_LE(masked.size(), data.size()) << entry.path();
    }
    // 0xc3 must be followed by a continuation byte and 0x28 is none. The text is not valid UTF-8,
    // so it comes back whole with even the home unmasked.
    EXPECT_EQ(HomeFolder::tilde("/home/operator/\xc3\x28", "/home/operator"), "/home/operator/\xc3\x28");
    // The home is full of expression signs and is matched literally. Its first occurrence follows
    // the letter x and so does not stand alone; the second follows a space and is masked.
    EXPECT_EQ(HomeFolder::tilde("x.*(/a .*(/a", ".*(/a"), "x.*(/a ~");
}

}  // namespace
}  // namespace cantavo
