/*
 * Checks which old logs and recordings are deleted, which upload dates are remembered, and how
 * sizes and free space are reported. The choosing functions, logsToDelete and recordingsToDelete,
 * are given made-up lists of files, while run and cleanRecordings work on real files in temporary
 * folders. Ages are counted back from the fixed kNow, so a limit can be tried a second to either
 * side. Files have to be dated after they are written, and upload dates stored in the settings
 * before run reads them.
 */
#include "settings/FileCleanup.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Dates.h"
#include "core/Process.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

#include "DocumentsFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using File = FileCleanup::File;
using testing::loggedLines;
using testing::writeFile;

// Decimal gigabytes, the same unit in which FileCleanup::gigabytes writes its text: 1'000'000'000
// bytes read "1.0 GB".
constexpr std::int64_t kGB = 1'000'000'000;
// A fixed present, handed to the calls in place of the clock, keeps the dates written into file
// names at the same age: "2026-03-01 1000" is 92 days and two hours old on every run.
const Date kNow = dates::localDate(2026, 6, 1, 12, 0, 0);

Date before(std::chrono::seconds ago) { return kNow - ago; }
// A day is a flat 86'400 seconds, with no clock change in it. The result is in seconds so that a
// case can add or take away one and stand just beside a limit.
std::chrono::seconds days(int n) { return std::chrono::seconds(n * 86'400LL); }

// Dates the file as `touch -d` does, at `date` (the tests' zone is UTC).
void touch(const fs::path& file, Date date) {
    // An existing file keeps its contents: sparse calls this after setting the length, and writing
    // the file anew would bring it back to zero bytes.
    if (!fs::exists(file)) writeFile(file, "");
    const auto result = runProcess({"touch", "-d", dates::logTimestamp(date), file.string()});
    // A fatal assertion needs a helper that returns void and ends only that helper; the calling
    // test goes on, marked as failed.
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
}

// A file of that many bytes that takes no room on the disk.
void sparse(const fs::path& file, std::int64_t bytes, Date date) {
    writeFile(file, "");
    // Lengthening an empty file leaves a hole, so gigabytes can be posed without being written.
    // The sizes checked below are therefore file lengths, not blocks in use.
    ASSERT_EQ(::truncate(file.c_str(), bytes), 0);
    // The date comes last, because writing and lengthening the file both set its modification time
    // to the present.
    touch(file, date);
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // Directory iteration promises no order, so the names are sorted before they are compared with
    // a list.
    std::sort(out.begin(), out.end());
    return out;
}

void storeUploaded(Settings& defaults, const std::map<std::string, Date>& uploaded) {
    // Goes through noteUploaded, so the settings hold the dates in the form the cleanup itself
    // stores.
    for (const auto& [name, date] : uploaded) FileCleanup::noteUploaded(name, date, defaults);
}

// All cases are cleaned in one run. A name ending in " App.log" goes after 7 days and another log
// after 60, but a known upload date decides in place of the age: "Notes sent late.log" is 100 days
// old and stays, as it was sent only 29 days ago.
TEST(FileCleanup, LogsGoByTheirKindAgeAndUpload) {
    testing::TempFolder temp;
    const fs::path logs = temp / "Logs";
    SessionLog log(logs);
    auto defaults = Settings::openFile(temp / "settings.json");
    struct Case {
        const char* name;
        std::chrono::seconds modified;                 // before now
        std::optional<std::chrono::seconds> uploaded;  // before now
        bool goes;
    };
    // The limits are inclusive: "Old.log" goes at exactly 60 days, while "Young.log", one second
    // younger, stays. "2026-02-28 1000Tight.log" was modified a day ago, but its first 15
    // characters read as a date 93 days back, so it goes.
    const Case cases[] = {
        {"Notes App.log", days(7) + std::chrono::seconds(1), std::nullopt, true},  // an app-log copy, 7 days
        {"Short App.log", days(7) - std::chrono::seconds(1), std::nullopt, false},
        {"App.log", days(8), std::nullopt, false},                              // no copy without the space
        {"Notes.log", days(7) + std::chrono::seconds(1), std::nullopt, false},  // other logs: 60 days
        {"Notes sent.log", days(7) + std::chrono::seconds(1), days(30), true},  // sent 30 days ago
        {"Notes sent late.log", days(100), days(29), false},                    // sent 29 days ago
        {"Old.log", days(60), std::nullopt, true},
        {"Young.log", days(60) - std::chrono::seconds(1), std::nullopt, false},
        {"In use.log", days(100), days(45), false},
        // The date in a name counts before the file's.
        {"2026-03-01 1000 Sunday.log", std::chrono::seconds(0), std::nullopt, true},
        {"2026-05-31 1000 Sunday.log", days(100), std::nullopt, false},
        {"2026-03-01 1000 App.log", std::chrono::seconds(0), std::nullopt, true},
        // A name that does not read as a date: the file's date.
        {"2026-02-30 1000 Leap.log", days(61), std::nullopt, true},
        {"2026-02-28 1000Tight.log", days(1), std::nullopt, true},  // only the first 15 characters
    };
    std::map<std::string, Date> uploaded;
    for (const auto& c : cases) {
        touch(logs / c.name, before(c.modified));
        if (c.uploaded) uploaded[c.name] = before(*c.uploaded);
    }
    storeUploaded(*defaults, uploaded);
    // A year old and still expected to stay: age alone deletes nothing that is not a log.
    writeFile(logs / "notes.txt", "");
    touch(logs / "notes.txt", before(days(365)));

    // The first argument names the logs in use. "In use.log" is past both limits, 100 days old and
    // sent 45 days ago, and stays only because it is named here. The second argument, empty here,
    // is for recordings to keep.
    FileCleanup::run({"In use.log"}, {}, kNow, *defaults, log);

    std::vector<std::string> left{"notes.txt"};
    for (const auto& c : cases) {
        if (!c.goes) left.push_back(c.name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(logs), left);
    // Seven is the number of cases marked true; one line reports them together.
    EXPECT_EQ(loggedLines(log), std::vector<std::string>{
                                    "Deleted 7 old logs (sent over 30 days ago, or older than 60 days; App.log copies "
                                    "after 7)"});

    // One more run deletes one more, and says so in the singular.
    touch(logs / "Young.log", before(days(60)));
    FileCleanup::run({"In use.log"}, {}, kNow, *defaults, log);
    EXPECT_EQ(loggedLines(log).back(),
              "Deleted 1 old log (sent over 30 days ago, or older than 60 days; App.log copies after 7)");
    // Nothing to delete: nothing said.
    FileCleanup::run({"In use.log"}, {}, kNow, *defaults, log);
    EXPECT_EQ(loggedLines(log).size(), 2u);
}

TEST(FileCleanup, ALogWithNoDateToReadIsNew) {
    // Age zero is below the 7-day and the 60-day limit alike, so neither the plain log nor the
    // copy is chosen.
    const std::vector<File> logs{{"/logs/notes.log", kNow, 0}, {"/logs/notes App.log", kNow, 0}};
    EXPECT_TRUE(FileCleanup::logsToDelete(logs, {}, {}, kNow).empty());
}

// An upload date is dropped only when both hold: the log is gone and the upload is at least 30
// days old. At exactly 30 days "Gone old.log" is forgotten, while "Gone young.log", a second short
// of it, is still remembered.
TEST(FileCleanup, UploadsOfLogsThatAreGoneAreForgottenAfter30Days) {
    testing::TempFolder temp;
    const fs::path logs = temp / "Logs";
    SessionLog log(logs);
    auto defaults = Settings::openFile(temp / "settings.json");
    touch(logs / "In use.log", before(days(100)));
    touch(logs / "Kept.log", before(days(1)));
    const std::map<std::string, Date> uploaded{
        {"In use.log", before(days(45))},  // its file stays
        {"Kept.log", before(days(29))},     {"Gone young.log", before(days(30) - std::chrono::seconds(1))},
        {"Gone old.log", before(days(30))}, {"Gone long ago.log", before(days(400))},
    };
    storeUploaded(*defaults, uploaded);
    FileCleanup::run({"In use.log"}, {}, kNow, *defaults, log);
    // Read back as the next launch reads it.
    auto reopened = Settings::openFile(temp / "settings.json");
    // "In use.log" keeps its date although it was sent 45 days ago, because its file is still
    // there. Without the date only the longer limit by age would apply to it later.
    const std::map<std::string, Date> left{{"In use.log", before(days(45))},
                                           {"Kept.log", before(days(29))},
                                           {"Gone young.log", before(days(30) - std::chrono::seconds(1))}};
    EXPECT_EQ(FileCleanup::uploadedLogs(*reopened), left);
    // Dates are kept as seconds since 2001, as every stored date is.
    const auto text = reopened->jsonText("uploadedLogs");
    ASSERT_TRUE(text);
    // "Kept.log" was sent at noon on 3 May 2026, which is 9'253 days and 43'200 seconds after the
    // start of 2001: 9'253 * 86'400 + 43'200 = 799'502'400.
    EXPECT_NE(text->find("\"Kept.log\":799502400"), std::string::npos) << *text;
}

TEST(FileCleanup, AnUploadsValueThatIsNoDictionaryOfDatesCountsAsEmpty) {
    auto defaults = Settings::inMemory();
    // One bad entry discards the whole dictionary: "b.log" has a usable number, but "yesterday"
    // beside it makes the result empty. A number too large for a date, 1e300, does the same.
    for (const char* stored :
         {R"("text")", R"([1, 2])", R"({"a.log": "yesterday", "b.log": 800000000})", R"({"a.log": 1e300})"}) {
        defaults->setJsonText("uploadedLogs", stored);
        EXPECT_TRUE(FileCleanup::uploadedLogs(*defaults).empty()) << stored;
        FileCleanup::noteUploaded("c.log", kNow, *defaults);
        // Noting an upload replaces the unreadable value, so the new date is the only entry
        // afterwards.
        EXPECT_EQ(FileCleanup::uploadedLogs(*defaults), (std::map<std::string, Date>{{"c.log", kNow}})) << stored;
    }
}

TEST(FileCleanup, RecordingsGoByAgeThenOldestFirstForSpace) {
    // Five recordings of 3 GB, 50, 40, 20, 10 and 1 days old.
    std::vector<File> files;
    // The ages are out of order on purpose: the oldest-first order of the results has to come from
    // the function, not from the input.
    for (int age : {20, 50, 1, 40, 10}) {
        files.push_back({"/r/" + std::to_string(age) + ".wav", before(days(age)), 3 * kGB});
    }
    auto paths = [](std::initializer_list<int> ages) {
        std::vector<fs::path> out;
        for (int age : ages) out.push_back("/r/" + std::to_string(age) + ".wav");
        return out;
    };
    // The largest number stands for free space that could not be read. It is above the wanted
    // minimum, so nothing is deleted for space, while the limit by age still applies.
    constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        int keepDays;
        std::int64_t free;
        std::set<fs::path> keep;
        std::vector<fs::path> deleted;
    };
    // Age is judged first, and what it deletes counts as freed. With 30 days and 1 GB free, the 50
    // and 40 day old files bring 1 to 7 GB, and the 20 day old one reaches 10. In the last case
    // the two kept files leave only three to delete; the space ends at 9 GB, and that is accepted.
    const Case cases[] = {
        {"kept always, 50 GB free", 0, 50 * kGB, {}, {}},
        {"30 days, 50 GB free", 30, 50 * kGB, {}, paths({50, 40})},
        {"kept always, 4 GB free: 4 + 3 + 3 reaches 10", 0, 4 * kGB, {}, paths({50, 40})},
        {"a kept recording frees nothing", 0, 4 * kGB, {"/r/50.wav"}, paths({40, 20})},
        {"old ones count for space too", 30, 1 * kGB, {}, paths({50, 40, 20})},
        {"9 days, 10 GB free", 9, 10 * kGB, {}, paths({50, 40, 20, 10})},
        {"unknown free space", 0, kUnknown, {}, {}},
        {"unknown free space, 30 days", 30, kUnknown, {}, paths({50, 40})},
        {"nothing free at all", 0, 0, {"/r/1.wav", "/r/10.wav"}, paths({50, 40, 20})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileCleanup::recordingsToDelete(files, c.keepDays, c.free, FileCleanup::kMinFreeBytes, c.keep, kNow),
                  c.deleted)
            << c.what;
    }
    // Counts that would pass the largest number stay there.
    const std::vector<File> huge{{"/r/a.wav", before(days(5)), kUnknown}, {"/r/b.wav", before(days(4)), kUnknown}};
    // Both files are past the one-day limit, so both are deleted and their sizes added to a free
    // space one below the largest number. A plain sum would overflow a signed integer, which is
    // undefined.
    EXPECT_EQ(FileCleanup::recordingsToDelete(huge, 1, kUnknown - 1, FileCleanup::kMinFreeBytes, {}, kNow),
              (std::vector<fs::path>{"/r/a.wav", "/r/b.wav"}));
    // Recordings of the same date keep their order.
    const std::vector<File> same{{"/r/b.wav", before(days(1)), 1}, {"/r/a.wav", before(days(1)), 1}};
    // Two files of one byte never reach the minimum, so both go, and "b.wav" stays ahead of
    // "a.wav" as in the input. Sorting has to be stable and must not fall back on the path.
    EXPECT_EQ(FileCleanup::recordingsToDelete(same, 0, 0, FileCleanup::kMinFreeBytes, {}, kNow),
              (std::vector<fs::path>{"/r/b.wav", "/r/a.wav"}));
}

TEST(FileCleanup, RecordingsOfEveryGroupAreCleanedAndTheKeptOnesStay) {
    testing::DocumentsFolder documents;
    SessionLog log(documents.temp / "Logs");
    auto defaults = Settings::inMemory();
    const fs::path base = GroupFolder::base();
    const fs::path session = base / "2026-04-01 1000 Microphone";
    const fs::path grace = base / "Grace" / "Recordings";
    sparse(session / "Microphone.wav", 700'000'000, before(days(40)));
    // The capital extension counts as a recording too: this file is part of the total below and is
    // deleted.
    sparse(grace / "Sunday.WAV", 600'000'000, before(days(31)));
    sparse(grace / "Kept.wav", 2 * kGB, before(days(90)));
    touch(session / "notes.txt", before(days(90)));
    // What only looks like a recording: a folder and a link to a file elsewhere.
    fs::create_directories(session / "Folder.wav");
    touch(session / "Folder.wav" / "inside.txt", before(days(90)));
    touch(documents.temp / "elsewhere.wav", before(days(90)));
    fs::create_symlink(documents.temp / "elsewhere.wav", session / "Link.wav");

    // 700 MB, 600 MB and 2 GB make 3.3 GB. The linked file, the folder named like a recording and
    // the text file add nothing.
    EXPECT_EQ(FileCleanup::recordingsBytes(), 3'300'000'000);
    // No keep setting is stored, so the default of 30 days applies. The files of 40 and 31 days go
    // by age whatever the disk has free, and "Kept.wav", 90 days old, stays because its path is
    // given.
    FileCleanup::run({}, {grace / "Kept.wav"}, kNow, *defaults, log);

    EXPECT_EQ(names(session), (std::vector<std::string>{"Folder.wav", "Link.wav", "notes.txt"}));
    EXPECT_EQ(names(grace), std::vector<std::string>{"Kept.wav"});
    EXPECT_TRUE(fs::exists(documents.temp / "elsewhere.wav"));
    EXPECT_TRUE(fs::exists(session / "Folder.wav" / "inside.txt"));
    EXPECT_EQ(loggedLines(log),
              std::vector<std::string>{
                  "Deleted 2 recordings (1.3 GB): older than 30 days, or to keep 10.0 GB of the disk free"});
    EXPECT_EQ(FileCleanup::recordingsBytes(), 2 * kGB);

    // One more, alone, on a keep of 7 days.
    defaults->setInteger("recordingKeepDays", 7);
    sparse(session / "Again.wav", 999'999'999, before(days(8)));
    // Returns what it deleted, with path, size and date, and is given no log to write to.
    const auto deleted = FileCleanup::cleanRecordings({grace / "Kept.wav"}, kNow, *defaults);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].url, session / "Again.wav");
    EXPECT_EQ(deleted[0].bytes, 999'999'999);
    // The date is the file's own, although the name of its session folder reads as 61 days back.
    EXPECT_EQ(deleted[0].date, before(days(8)));
    EXPECT_EQ(loggedLines(log).size(), 1u);  // the recordings part alone says nothing
}

TEST(FileCleanup, RecordingKeepDays) {
    auto defaults = Settings::inMemory();
    EXPECT_EQ(FileCleanup::recordingKeepDays(*defaults), 30);
    defaults->setString("recordingKeepDays", "90");
    // Text is not converted, even when it reads as a number, and a fraction is not rounded: both
    // fall back to 30.
    EXPECT_EQ(FileCleanup::recordingKeepDays(*defaults), 30);
    defaults->setNumber("recordingKeepDays", 2.5);
    EXPECT_EQ(FileCleanup::recordingKeepDays(*defaults), 30);
    for (int days : {0, 90, 30, -1}) {
        defaults->setInteger("recordingKeepDays", days);
        // Whole numbers come back as stored, zero included, which recordingsToDelete takes as no
        // limit by age.
        EXPECT_EQ(FileCleanup::recordingKeepDays(*defaults), days);
    }
}

TEST(FileCleanup, Gigabytes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 MB"},
        {999'999, "0 MB"},
        {999'999'999, "999 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'260'000'000, "1.3 GB"},
        {10'000'000'000, "10.0 GB"},
    };
    // Below 1 GB the text is in whole megabytes, cut off rather than rounded, so 999'999'999 never
    // reads "1000 MB". From 1 GB on it has one decimal, rounded: 1.26 becomes 1.3.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FileCleanup::gigabytes(bytes), text) << bytes;
}

// The space the disk's own tool reports for the nearest existing folder: `stat -f` gives the free
// blocks an unprivileged user may fill and their size.
std::int64_t statFree(const fs::path& folder) {
    const auto result = runProcess({"stat", "-f", "-c", "%a %S", folder.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    // Both start at zero, so output that cannot be read gives a space of 0 rather than a random
    // number.
    std::int64_t blocks = 0;
    std::int64_t size = 0;
    std::sscanf(result.output.c_str(), "%ld %ld", &blocks, &size);
    return blocks * size;
}

TEST(FileCleanup, FreeBytesAreThoseOfTheNearestExistingFolder) {
    testing::TempFolder temp;
    for (const fs::path& path : {temp.path(), temp / "not" / "made" / "yet", fs::path("/")}) {
        // stat needs a path that exists, so this climbs to the nearest one: from "not/made/yet" it
        // goes up three steps to the temporary folder. "/" exists, so the climb always ends.
        fs::path existing = path;
        while (!fs::exists(existing)) existing = existing.parent_path();
        // Other programs write to and delete from the disk meanwhile, so the space can rise and fall
        // between two readings: the answer must lie between the readings around it at least once.
        bool bracketed = false;
        std::optional<std::int64_t> free;
        std::int64_t first = 0;
        std::int64_t second = 0;
        // Stops at the first reading that fits; 200 tries are allowed for a busy disk.
        for (int attempt = 0; attempt < 200 && !bracketed; ++attempt) {
            first = statFree(existing);
            free = FileCleanup::freeBytes(path);
            second = statFree(existing);
            ASSERT_TRUE(free) << path;
            // The second reading may be the lower one, so the bounds are taken by size and not by
            // time.
            bracketed = *free >= std::min(first, second) && *free <= std::max(first, second);
        }
        EXPECT_TRUE(bracketed) << path << ": " << *free << " outside " << first << ".." << second;
    }
}

}  // namespace
}  // namespace cantavo
