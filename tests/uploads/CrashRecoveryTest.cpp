// A real crash during a session: a child process marks its session as running, writes its crash
// report as the application does and dies of SIGSEGV; the next launch, reading the settings file
// the child left, recovers the session's log and then its report.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "support/CrashChild.h"
#include "support/TempFolder.h"
#include "uploads/LogsRig.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::CrashChild;

// The child's side: it marks a session over the settings file it is given, then crashes.
TEST(CrashChild, CrashesAsTold) {
    if (!CrashChild::isChild()) GTEST_SKIP() << "runs only as the child of a crash test";
    const char* settings = std::getenv("CANTAVO_CRASH_SETTINGS");
    const char* log = std::getenv("CANTAVO_CRASH_LOG");
    ASSERT_TRUE(settings && log);
    {
        testing::LogsRig rig(true, Settings::openFile(settings));
        // The real time: the report the crash leaves is dated by the file system.
        const Date started = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        rig.uploader->sessionStarted(fs::path(log), started, std::nullopt);
    }
    CrashChild::crashAsTold();
    FAIL() << "the child did not crash";
}

TEST(CrashRecovery, TheNextLaunchQueuesTheCrashedSessionsLogThenItsReport) {
    testing::TempFolder folder;
    const fs::path settings = folder / "settings.json";
    const fs::path reports = folder / "CrashReports";
    const fs::path log = folder / "2026-12-20 1000 Sermon.log";
    testing::writeFile(log, "Session log\n");
    testing::Child child = CrashChild::start(
        "segv", reports, folder / "child.log",
        {"CANTAVO_CRASH_SETTINGS=" + settings.string(), "CANTAVO_CRASH_LOG=" + log.string()});
    ASSERT_GT(child.pid(), 0);
    const pid_t pid = child.pid();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    child.forget();
    ASSERT_TRUE(WIFSIGNALED(status)) << testing::readFile(folder / "child.log");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    testing::LogsRig launch(true, Settings::openFile(settings));
    const auto files = launch.uploader->recoverUnfinished(reports);
    ASSERT_EQ(files.size(), 2u) << testing::readFile(folder / "child.log");
    EXPECT_EQ(files[0], log);
    EXPECT_TRUE(files[1].filename().string().starts_with("Cantavo-"));
    EXPECT_EQ(files[1].extension(), ".ips");
    EXPECT_EQ(launch.payloads(), (std::vector<std::string>{log.string(), files[1].string()}));
    EXPECT_EQ(launch.lines, (std::vector<std::string>{
                                "The last session (2026-12-20 1000 Sermon.log) did not stop normally; a crash report "
                                "was written"}));
    // The report goes to the service under its own name, masked like any log.
    launch.goOnline();
    ASSERT_EQ(launch.uploads().size(), 2u);
    EXPECT_EQ(launch.uploads()[0].body, "Session log\n");
    EXPECT_EQ(launch.uploads()[1].target, "/v1/uploads/log/" + files[1].filename().string());
}

}  // namespace
}  // namespace cantavo
