#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "core/Dates.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// Matches whole entries only; a line that merely contains the text does not count.
bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace

// Compares the complete list, so a service started twice, left out or moved fails the test. The
// active group g2 shows up as the pack folder /packs/g2.
TEST(AppDelegate, TheLaunchStartsEveryServiceInItsOrder) {
    ShellRig rig;
    rig.services.activeGroup = "g2";
    for (const char* name : {"2026-03-01 0900 Audio Input.log", "2026-03-08 0900 YouTube.log"})
        writeFile(rig.folder / "Documents" / "Cantavo" / "Logs" / name, "log");
    // Not a log, so it must stay in Documents while the two .log files move, which is why the line
    // below says 2.
    writeFile(rig.folder / "Documents" / "Cantavo" / "Logs" / "notes.txt", "kept");

    rig.delegate.didFinishLaunching();
    const Calls launch{
        "appearance",
        "activate",
        "appUpdater.start",
        "remoteSettings.start",
        "groups.setOnGroupChange",
        "packUpdater.setCacheDirectory /packs/g2",
        "planningCenter.groupChanged",
        "packUpdater.start",
        "usage.registerOutbox",
        "logUploader.registerOutbox",
        "logUploader.recoverUnfinished CrashReports (senders: session session-auto)",
        "fileCleanup.run keeping 1 logs, 0 recordings",
        "usage.setLaunchReport",
        "usage.send 0",
        "hourlyCheck.start",
        "updateReady.afterRelaunch 1.0.54 (212)",
        "speechPreparation.start",
    };
    EXPECT_EQ(rig.calls, launch);
    // The tasks it started run once it has returned.
    rig.executor.runUntilIdle();
    // Built on the launch list, so this also shows that running the tasks repeats none of the
    // launch calls.
    Calls after = launch;
    // The account line's first read of the token ran away from the main thread.
    after.insert(after.end(), {"macChoices.tell", "uploadQueue.run", "account.keyringFailure"});
    EXPECT_EQ(rig.calls, after);
    EXPECT_EQ(rig.services.signedInReads, 1);
    EXPECT_EQ(rig.services.signedInReadsElsewhere, 1);

    EXPECT_TRUE(std::filesystem::is_directory(rig.folder / "Logs"));
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "Logs" / "2026-03-08 0900 YouTube.log"));
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "Documents" / "Cantavo" / "Logs" / "notes.txt"));
    EXPECT_EQ(rig.lines(),
              (std::vector<std::string>{"Moved 2 logs from Documents to " + (rig.folder / "Logs").string(),
                                        "Account: this computer is not signed in; session logs and problem "
                                        "reports cannot be sent"}));

    // A change of church group points the pack updater at it and reloads Planning Center.
    rig.calls.clear();
    // Having no group is a change like any other: the updater is told so and Planning Center
    // reloads again.
    rig.services.onGroupChange(std::optional<std::string>("g3"));
    rig.services.onGroupChange(std::nullopt);
    EXPECT_EQ(rig.calls, (Calls{"packUpdater.useGroup g3", "planningCenter.groupChanged", "packUpdater.useGroup (none)",
                                "planningCenter.groupChanged"}));
    // Back online, the choices are told again only when they changed.
    rig.calls.clear();
    // Goes offline first because only the step from offline to online counts; the last check here
    // shows that a repeated "online" does nothing.
    auto comesBack = [&rig] {
        rig.connectivity.networkChanged(false);
        rig.connectivity.networkChanged(true);
        rig.executor.runUntilIdle();
    };
    comesBack();
    EXPECT_TRUE(rig.calls.empty());
    rig.services.needsTellingAnswer = true;
    comesBack();
    EXPECT_EQ(rig.calls, (Calls{"macChoices.tell"}));
    // Staying online tells nothing more.
    rig.calls.clear();
    rig.connectivity.networkChanged(true);
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.calls.empty());
}

TEST(AppDelegate, OneGroupNoOldLogsAndAnExpectedUpdate) {
    ShellRig rig;
    rig.services.updateLine = "App update installed: 1.0.54 (212)";
    rig.delegate.didFinishLaunching();
    // Without an active group the pack folder is /packs itself, with no subfolder.
    EXPECT_TRUE(has(rig.calls, "packUpdater.setCacheDirectory /packs"));
    auto lines = rig.lines();
    // With nothing to move there is no line at all, not one that says 0 logs.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Moved "); }), 0);
    // The executor has not run yet, so the account line, written by a task, cannot follow this
    // one.
    EXPECT_EQ(lines.back(), "App update installed: 1.0.54 (212)");
}

TEST(AppDelegate, TheAccountLine) {
    // The keyring failure matters only when not signed in: the first two cases differ in it and
    // still give the same line.
    struct Case {
        bool signedIn;
        std::optional<std::string> failure;
        std::string line;
    };
    // clang-format off
    const std::vector<Case> cases{
        {true, std::nullopt, "Account: this computer is signed in"},
        {true, "The keyring is locked", "Account: this computer is signed in"},
        {false, std::nullopt, "Account: this computer is not signed in; session logs and problem reports cannot be sent"},
        {false, "The keyring is locked", "Account: not signed in for now: the keyring could not be read (The keyring "
                                         "is locked); trying again in 5 minutes. Quitting and reopening Cantavo also "
                                         "tries again."},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(AppDelegate::accountLine(c.signedIn, c.failure), c.line);

    // The token is read before the failure is asked for, so a failure of this very read is told.
    ShellRig rig;
    // Here the text comes from a real launch and must equal the fourth case, not signed in with a
    // locked keyring.
    rig.services.keyringFailureAnswer = "The keyring is locked";
    rig.delegate.didFinishLaunching();
    rig.executor.runUntilIdle();
    EXPECT_TRUE(has(rig.lines(), cases[3].line));
}

TEST(AppDelegate, TheLaunchReportDescribesThisComputer) {
    ShellRig rig;
    rig.delegate.didFinishLaunching();
    ASSERT_TRUE(rig.services.launchReport);
    // The clock moves between launch and report, so the expected time below holds only if the
    // report is made when asked for, not at launch.
    rig.executor.advance(Seconds(2));
    UsageData::AppEvent report = rig.services.launchReport();
    UsageData::AppEvent expected;
    expected.type = "app";
    expected.time = rig.executor.date();
    expected.appVersion = "1.0.54";
    expected.build = "212";
    // The field keeps its name on every system; here it carries the name of a Linux one.
    expected.macOS = "Debian GNU/Linux 12 (bookworm)";
    expected.model = "ThinkCentre M70q";
    expected.memoryGB = 16;
    expected.chip = "Intel(R) Core(TM) i5-12500T";
    expected.performanceCores = 6;
    expected.pack = "3.1";
    EXPECT_EQ(report, expected);

    // The same function is called again and sees the change, so it reads the build each time; a
    // missing build is reported as "0".
    rig.info.build.reset();
    EXPECT_EQ(rig.services.launchReport().build, "0");
}

TEST(AppDelegate, AQuitBeforeTheMainWindowEndsAtOnce) {
    ShellRig rig;
    rig.executor.advance(Seconds(5));
    bool proceeded = false;
    // No controller is set, so there is no session to wait for. The answer is now, and the
    // callback must stay unused even after the executor has run.
    EXPECT_EQ(rig.delegate.shouldTerminate([&] { proceeded = true; }), AppDelegate::Reply::now);
    rig.executor.runUntilIdle();
    EXPECT_FALSE(proceeded);
    EXPECT_TRUE(rig.delegate.isQuitting());
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{"Quit requested"}));
    // Stored at once, as the next launch reads it.
    auto reopened = Settings::openFile(rig.folder / "settings.json");
    EXPECT_EQ(reopened->date(AppDelegate::kQuitRequestedKey), rig.executor.date());
    // The launch never ran, so disarming the crash watch is the only call in the list.
    rig.delegate.willTerminate();
    EXPECT_EQ(rig.calls, (Calls{"crashWatch.disarm"}));
}

TEST(AppDelegate, AQuitDuringASessionEndsTheSessionFirst) {
    ShellRig rig;
    rig.controller.running = true;
    rig.delegate.setController(&rig.controller);
    int proceeded = 0;
    EXPECT_EQ(rig.delegate.shouldTerminate([&] { ++proceeded; }), AppDelegate::Reply::later);
    // One second is too short for the session to end; after two more, three in all, the quit may
    // proceed.
    rig.executor.advance(Seconds(1));
    EXPECT_EQ(proceeded, 0);
    // Asked again while the session ends: the first request goes on, nothing starts twice.
    EXPECT_EQ(rig.delegate.shouldTerminate([&] { proceeded += 10; }), AppDelegate::Reply::later);
    rig.executor.advance(Seconds(2));
    EXPECT_EQ(proceeded, 1);
    EXPECT_FALSE(rig.controller.running);
    EXPECT_EQ(rig.lines(),
              (std::vector<std::string>{"Quit requested", "Session stopped", "Session ended", "Quitting"}));
    EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "controller.finishBeforeQuit"), 1);
    EXPECT_TRUE(rig.defaults->contains(AppDelegate::kQuitRequestedKey));
}
