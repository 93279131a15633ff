// What /proc tells of another process, and waiting for one to end through its process descriptor.
#include "platform/system/ProcessInfo.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/Child.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;

TEST(ProcessInfo, AChildIsKnownByItsProgramAndItsStartTime) {
    TempFolder folder;
    const Date before = std::chrono::system_clock::now();
    Child child(spawnChild({"/bin/sleep", "30"}, environmentWith({}), folder / "sleep.log"));
    ASSERT_GT(child.pid(), 0);
    const Date after = std::chrono::system_clock::now();

    EXPECT_TRUE(processes::exists(child.pid()));
    // /bin is a link to /usr/bin on Debian.
    auto program = processes::executableOf(child.pid());
    ASSERT_TRUE(program);
    EXPECT_EQ(program->filename(), "sleep");
    auto started = processes::startTimeOf(child.pid());
    ASSERT_TRUE(started);
    // The boot time is kept in whole seconds, the start in clock ticks.
    EXPECT_GE(*started, before - std::chrono::seconds(1));
    EXPECT_LE(*started, after + std::chrono::seconds(1));

    const pid_t pid = child.pid();
    child.end(SIGKILL);
    EXPECT_FALSE(processes::exists(pid));
}

TEST(ProcessInfo, AnEndedProcessIsKnownAsEndedEvenBeforeItIsReaped) {
    TempFolder folder;
    Child child(spawnChild({"/bin/sleep", "30"}, environmentWith({}), folder / "sleep.log"));
    ASSERT_GT(child.pid(), 0);
    auto exit = processes::ProcessExit::watch(child.pid());
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->wait(Seconds(0)));
    ::kill(child.pid(), SIGTERM);
    // Waits for as long as it takes: the kill ends it.
    EXPECT_TRUE(exit->wait(std::nullopt));
}

TEST(ProcessInfo, AProcessThatIsGoneCannotBeWatched) {
    TempFolder folder;
    Child child(spawnChild({"/bin/true"}, environmentWith({}), folder / "true.log"));
    const pid_t pid = child.pid();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    child.forget();
    EXPECT_FALSE(processes::ProcessExit::watch(pid));
    EXPECT_FALSE(processes::executableOf(pid));
    EXPECT_FALSE(processes::startTimeOf(pid));
    EXPECT_FALSE(processes::ProcessExit::watch(0));
}
