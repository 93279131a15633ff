// Relaunching: the choices are saved first, the waiting process is started with this process's pid
// and program, and the quit takes the normal path; a process that cannot start changes nothing.
#include "app/AppRelaunch.h"

#include <gtest/gtest.h>

#include "core/MainExecutor.h"
#include "log/SessionLog.h"
#include "platform/system/Relauncher.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// Members are initialised in the order they are declared, so relaunch stays last: its environment
// points to the executor and log above it and records into calls.
struct Rig {
    TempFolder folder;
    ManualExecutor executor;
    SessionLog log{folder / "Logs", [this] { return executor.date(); }};
    std::vector<std::string> calls;
    bool spawnWorks = true;
    AppRelaunch relaunch{environment()};

    AppRelaunch::Environment environment() {
        AppRelaunch::Environment e;
        e.executor = &executor;
        e.log = &log;
        // The apostrophe shows that the path reaches the command as it is, without shell quoting.
        e.executable = "/opt/a'b/cantavo";
        e.pid = 4321;
        e.spawn = [this](const std::vector<std::string>& command) {
            std::string line = "spawn";
            // Brackets mark where each argument begins and ends, so a path split in two or joined
            // to its neighbour would show.
            for (const auto& a : command) line += " [" + a + "]";
            calls.push_back(line);
            return spawnWorks;
        };
        e.terminate = [this] { calls.push_back("terminate"); };
        return e;
    }
    std::vector<std::string> lines() { return loggedLines(log); }
};

}  // namespace

TEST(AppRelaunch, SavesTheChoicesStartsTheRelauncherAndQuits) {
    Rig rig;
    rig.relaunch.setSaveChoices([&] { rig.calls.push_back("save"); });
    rig.relaunch.now();
    EXPECT_EQ(rig.calls,
              (std::vector<std::string>{
                  "save", "spawn [/opt/a'b/cantavo] [--relaunch-after] [4321] [--] [/opt/a'b/cantavo]", "terminate"}));
    EXPECT_EQ(rig.lines(), std::vector<std::string>{"Relaunch requested"});
}

TEST(AppRelaunch, BeforeTheMainWindowShowsNothingIsSaved) {
    Rig rig;
    rig.relaunch.now();
    // No save function was set, so starting the process must come first. Finding "spawn" at
    // position 0 means that the entry begins with it.
    EXPECT_EQ(rig.calls.front().rfind("spawn", 0), 0u);
}

TEST(AppRelaunch, AFailedStartLeavesTheApplicationRunning) {
    Rig rig;
    rig.spawnWorks = false;
    rig.relaunch.now();
    // The one call is the failed start itself, so terminate was never reached.
    EXPECT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.lines(), std::vector<std::string>{"Relaunch failed: /opt/a'b/cantavo could not be started"});
}
