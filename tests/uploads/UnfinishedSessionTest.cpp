/*
 * Checks how the uploader recovers a session that never reached its normal stop. The rig's mark()
 * records a log as in progress, report() lays down crash reports with chosen dates, and
 * recoverUnfinished() then returns the log followed by the matching reports. Along the way it
 * remembers those files in the settings, queues them if consent allows, logs a line and removes
 * the mark, so a second call finds nothing. Adding recent reports to a given list is tested
 * separately, as it needs no mark.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "uploads/LogUploader.h"
#include "uploads/LogsRig.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;
using Strings = std::vector<std::string>;
using Paths = std::vector<fs::path>;

// Dates a file as `touch -d` does.
void touched(const fs::path& path, Date at) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    struct utimbuf times {};
    // utime() takes whole seconds, so any fraction is dropped. The tests therefore place reports
    // at least one second to either side of a limit.
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    // ASSERT_EQ needs a function returning void, and on failure it leaves just this function; the
    // calling test goes on with the failure recorded.
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

struct UnfinishedRig : testing::LogsRig {
    using LogsRig::LogsRig;
    fs::path reports = folder / "CrashReports";
    Date started = Date(std::chrono::seconds(1'800'000'000));

    // The date has to be set after writing, because writing the file sets its modification time to
    // the present. The tests depend on the name and date, not on the text inside.
    fs::path report(const std::string& name, Date at) {
        const auto path = reports / name;
        writeFile(path, "{\"pid\" : 42,}");
        touched(path, at);
        return path;
    }
    void mark(const fs::path& log, std::optional<fs::path> sessionFolder = std::nullopt) {
        uploader->sessionStarted(log, started, sessionFolder);
    }
};

TEST(UnfinishedSession, WithoutAMarkNothingIsRecoveredAndNothingChanges) {
    UnfinishedRig rig;
    rig.defaults->setStringList("lastSessionFiles", {"/x/a.log"});
    rig.report("Cantavo-a.ips", rig.started);
    // Equal keys alone would miss a changed value, so the remembered list is compared as well
    // below.
    const auto keys = rig.defaults->keys();
    EXPECT_TRUE(rig.uploader->recoverUnfinished(rig.reports).empty());
    EXPECT_EQ(rig.defaults->keys(), keys);
    EXPECT_EQ(rig.defaults->stringList("lastSessionFiles"), (Strings{"/x/a.log"}));
    EXPECT_TRUE(rig.payloads().empty());
    EXPECT_TRUE(rig.lines.empty());
}

TEST(UnfinishedSession, AMarkWhoseLogIsGoneIsRemovedAndNothingElseHappens) {
    UnfinishedRig rig;
    rig.defaults->setStringList("lastSessionFiles", {"/x/a.log"});
    // The log is never created, but the folder given with it exists, so the missing log alone
    // decides. Passing a folder also gives the second key something to be removed from.
    rig.mark(rig.folder / "gone.log", rig.folder.path());
    EXPECT_TRUE(rig.uploader->recoverUnfinished(rig.reports).empty());
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgress"));
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgressFolder"));
    EXPECT_EQ(rig.defaults->stringList("lastSessionFiles"), (Strings{"/x/a.log"}));
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_TRUE(rig.payloads().empty());
}

TEST(UnfinishedSession, CrashReportsFromTheStartOnComeAfterTheLogInNameOrder) {
    UnfinishedRig rig;
    const auto log = rig.file("2026-12-20 1000 Sermon.log", "log");
    const auto session = rig.folder / "2026-12-20 1000 Sermon";
    writeFile(session / "worship-plan.json", "{\"songs\":[]}");
    rig.mark(log, session);
    // Created before the report that sorts ahead of it, so the expected order cannot come from the
    // order of creation.
    const auto second = rig.report("Cantavo-2026-12-20-101500.ips", rig.started + std::chrono::minutes(15));
    // Dated exactly at the start, which still counts; the next one, a second earlier, does not.
    const auto first = rig.report("Cantavo-2026-12-20-100000.ips", rig.started);
    rig.report("Cantavo-2026-12-20-095959.ips", rig.started - std::chrono::seconds(1));
    // These three are dated inside the session, so their names alone rule them out: the ending is
    // matched with its case, the beginning must fit, and nothing may follow ".ips".
    rig.report("Cantavo-x.IPS", rig.started + std::chrono::minutes(1));
    rig.report("Other-x.ips", rig.started + std::chrono::minutes(1));
    rig.report("Cantavo-x.ips.bak", rig.started + std::chrono::minutes(1));
    fs::create_directories(rig.reports / "Cantavo-folder");

    const Paths files = rig.uploader->recoverUnfinished(rig.reports);
    EXPECT_EQ(files, (Paths{log, first, second}));
    EXPECT_EQ(rig.defaults->stringList("lastSessionFiles"), (Strings{log.string(), first.string(), second.string()}));
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgress"));
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgressFolder"));
    EXPECT_TRUE(rig.defaults->contains("sessionLogInProgressStarted"));
    EXPECT_EQ(rig.lines, (Strings{"The last session (2026-12-20 1000 Sermon.log) did not stop normally; a crash report was written",
                                  "The last session: Worship files queued too: the plan as it was at Stop (it is "
                                  "rewritten when a song or slide is added)"}));
    // The worship plan is queued under a name that starts with its session folder's name. It is
    // neither in the returned list nor among the remembered files, which hold the log and the
    // reports.
    EXPECT_EQ(rig.payloads(),
              (Strings{log.string(), first.string(), second.string(),
                       LogUploader::NamedUpload{session / "worship-plan.json", "2026-12-20 1000 Sermon worship-plan.json"}
                           .json()}));
    // The recovered files are kept by the cleanup, and the mark is gone for the next launch.
    EXPECT_EQ(rig.uploader->filesInUse(),
              (std::set<std::string>{log.filename().string(), first.filename().string(), second.filename().string()}));
    EXPECT_TRUE(rig.uploader->recoverUnfinished(rig.reports).empty());
}

TEST(UnfinishedSession, WithoutConsentTheFilesAreRememberedAndNothingIsQueued) {
    UnfinishedRig rig(false);
    const auto log = rig.file("a.log", "log");
    rig.mark(log);
    // A start date of another kind counts as the distant past: every report counts.
    rig.defaults->setString("sessionLogInProgressStarted", "then");
    // Far earlier than the session's start, so with a readable start date this report would be
    // left out.
    const auto old = rig.report("Cantavo-old.ips", Date(std::chrono::seconds(1'000'000'000)));
    EXPECT_EQ(rig.uploader->recoverUnfinished(rig.reports), (Paths{log, old}));
    EXPECT_TRUE(rig.payloads().empty());
    EXPECT_EQ(rig.lines, (Strings{"The last session (a.log) did not stop normally; a crash report was written"}));

    // A folder of reports that cannot be listed: the log alone, and the line says nothing of a crash.
    UnfinishedRig unlisted;
    const auto alone = unlisted.file("b.log", "log");
    unlisted.mark(alone);
    EXPECT_EQ(unlisted.uploader->recoverUnfinished(unlisted.folder / "missing"), (Paths{alone}));
    EXPECT_EQ(unlisted.lines, (Strings{"The last session (b.log) did not stop normally"}));
}

TEST(UnfinishedSession, RecentCrashReportsAreAddedOnceWithinADay) {
    UnfinishedRig rig;
    const Date now = rig.started + std::chrono::hours(48);
    const auto held = rig.report("Cantavo-a.ips", now - std::chrono::hours(1));
    // The day is inclusive: 86,400 seconds old is taken and 86,401 is not.
    const auto dayOld = rig.report("Cantavo-b.ips", now - std::chrono::seconds(86'400));
    rig.report("Cantavo-c.ips", now - std::chrono::seconds(86'401));
    const fs::path log = "/x/a.log";
    // held is already in the list and also recent, yet it appears once, in its given place. The
    // log is kept although no such file was created, so given paths pass through as they are.
    EXPECT_EQ(LogUploader::withRecentCrashReports({log, held}, rig.reports, now), (Paths{log, held, dayOld}));
    // An empty list still gains the recent reports, in name order.
    EXPECT_EQ(LogUploader::withRecentCrashReports({}, rig.reports, now), (Paths{held, dayOld}));
}

}  // namespace
}  // namespace cantavo
