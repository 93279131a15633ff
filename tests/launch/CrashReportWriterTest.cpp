// The crash reports the application writes for itself: a process that faults or aborts leaves one
// private report that the next launch recognises as its own, and still ends by its signal.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/CrashChild.h"
#include "core/Process.h"
#include "core/Settings.h"
#include "launch/CrashResume.h"
#include "platform/system/CrashReports.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

// The child's side; skipped when this program runs as the tests.
TEST(CrashChild, CrashesAsTold) {
    if (!CrashChild::isChild()) GTEST_SKIP() << "runs only as the child of a crash test";
    CrashChild::crashAsTold();
    FAIL() << "the child did not crash";
}

TEST(CrashReportWriter, AFaultAndAnAbortEachLeaveOneReportTheNextLaunchMatches) {
    struct Case {
        const char* how;
        int signal;
        const char* name;
    };
    for (const Case c : {Case{"segv", SIGSEGV, "SIGSEGV"}, Case{"abort", SIGABRT, "SIGABRT"}}) {
        TempFolder folder;
        const fs::path reports = folder / "CrashReports";
        // Whole seconds, as the state file keeps them exactly.
        const Date before =
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::seconds(1);
        Child child = CrashChild::start(c.how, reports, folder / "child.log");
        ASSERT_GT(child.pid(), 0);
        const pid_t pid = child.pid();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        child.forget();
        ASSERT_TRUE(WIFSIGNALED(status)) << c.how << ": " << readFile(folder / "child.log");
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.how;

        auto found = CrashReports::list(reports, "Cantavo");
        ASSERT_EQ(found.size(), 1u) << c.how;
        const auto& report = found.front();
        EXPECT_TRUE(report.path.filename().string().starts_with("Cantavo-")) << report.path;
        struct stat info {};
        ASSERT_EQ(::stat(report.path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const std::string text = readFile(report.path);
        EXPECT_NE(text.find("\"pid\" : " + std::to_string(pid) + ","), std::string::npos) << text;
        // A strict JSON reader takes the report.
        auto jq = runProcess({"jq", "-r", ".signal + \" \" + (.frames | length > 0 | tostring)", report.path.string()});
        EXPECT_EQ(jq.output, std::string(c.name) + " true\n") << jq.errorText << text;

        // The next launch recognises the crash of the session that process ran.
        CrashResume::State state;
        state.token = "T";
        state.pid = pid;
        state.started = before;
        state.updated = before;
        state.input = "microphone";
        state.from = "en-US";
        state.to = "es";
        CrashResume::write(state, folder / "crash-resume.json");
        auto defaults = Settings::inMemory();
        auto decision = CrashResume::atLaunch(folder / "crash-resume.json", reports, "Cantavo", *defaults,
                                              std::chrono::system_clock::now(), [](pid_t, Date) { return false; });
        EXPECT_EQ(decision.kind, CrashResume::Decision::Kind::resume) << c.how;
        EXPECT_EQ(decision.state, state);
    }
}
