// The argument lists of the processes the application leaves behind: what the application writes
// the watchdog and the relauncher read back, whatever the paths hold.
#include <gtest/gtest.h>

#include "platform/system/CrashWatchdog.h"
#include "platform/system/Relauncher.h"

using namespace cantavo;

// The values hold what a careless reader would split or misread: a quote, spaces, a path with "--"
// inside it, and a program argument that begins with a dash. Each is one element of the list, so
// no quoting is needed, and only an element that is exactly "--" ends the options.
TEST(CrashWatchdogArguments, ReadBackAsWritten) {
    CrashWatchdog::Arguments a;
    a.pid = 4321;
    a.file = "/home/a'b/.local/share/Cantavo/crash-resume.json";
    a.token = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    a.reports = "/home/a b/-- reports";
    a.processName = "Cantavo";
    a.passes = 3;
    a.reopen = {"/opt/can tavo/cantavo", "-CantavoCrashRestart", "YES"};
    auto line = CrashWatchdog::commandLine(a);
    ASSERT_EQ(line.front(), CrashWatchdog::kMode);
    // parse takes what follows the mode word, so the first element is left out; passing the whole
    // line would put kMode where the first option is expected.
    auto back = CrashWatchdog::parse(std::vector<std::string>(line.begin() + 1, line.end()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
}

// A list is refused as a whole, not read in part. An empty token counts as little as a missing
// one, pid 0 names no single process, "x12" is no number, and an unknown option is an error even
// when it has a value.
TEST(CrashWatchdogArguments, IncompleteOrBadListsDoNotRead) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--pid", "12", "--file", "f", "--token", "t", "--reports", "r", "--name", "n", "--"},  // nothing to reopen
        {"--pid", "12", "--file", "f", "--token", "t", "--reports", "r", "--name", "n", "x"},   // no "--"
        {"--pid", "x12", "--file", "f", "--token", "t", "--reports", "r", "--name", "n", "--", "p"},
        {"--pid", "0", "--file", "f", "--token", "t", "--reports", "r", "--name", "n", "--", "p"},
        {"--pid", "12", "--file", "f", "--token", "", "--reports", "r", "--name", "n", "--", "p"},
        {"--pid", "12", "--file", "f", "--reports", "r", "--name", "n", "--", "p"},
        {"--pid", "12", "--file", "f", "--token", "t", "--reports", "r", "--name", "n", "--passes", "-1", "--", "p"},
        {"--pid", "12", "--file", "f", "--token", "t", "--reports", "r", "--name", "n", "--what", "1", "--", "p"},
    };
    for (const auto& arguments : bad) {
        // Joined only to show in the failure message which list was read.
        std::string text;
        for (const auto& a : arguments) text += a + " ";
        EXPECT_FALSE(CrashWatchdog::parse(arguments)) << text;
    }
}

TEST(RelauncherArguments, ReadBackAsWrittenAndRefuseOthers) {
    // The program's own arguments contain "--" too. The first one separates the pid from the
    // program; later ones belong to the program and must come back in place.
    Relauncher::Arguments a{77, {"/opt/x/cantavo", "--", "two words"}};
    auto line = Relauncher::commandLine(a);
    ASSERT_EQ(line.front(), Relauncher::kMode);
    EXPECT_EQ(Relauncher::parse(std::vector<std::string>(line.begin() + 1, line.end())), a);
    // Refused in turn: no program after the separator, no separator, a negative pid, and a number
    // followed by a letter, which must not be read as 7.
    EXPECT_FALSE(Relauncher::parse({"77", "--"}));
    EXPECT_FALSE(Relauncher::parse({"77", "/bin/true"}));
    EXPECT_FALSE(Relauncher::parse({"-1", "--", "/bin/true"}));
    EXPECT_FALSE(Relauncher::parse({"7x", "--", "/bin/true"}));
}
