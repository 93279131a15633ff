// Finding the crash report of a process: which files count as reports, and which texts name it.
#include "platform/system/CrashReports.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

using namespace cantavo;
using cantavo::testing::TempFolder;
using cantavo::testing::writeFile;

// The number must match to its last digit: 4321 is neither 432 nor 43210. Hence a character that
// is no digit has to follow, since a text that stops after 4321 could be the start of a longer
// number.
TEST(CrashReports, TheKeyPidThenTheNumberAndANonDigitNameTheProcess) {
    struct Case {
        std::string text;
        pid_t pid;
        bool names;
    };
    // The quotes belong to the key, so "ppid" and "parent_pid" do not match although they end in
    // pid. Blanks, tabs and line breaks may stand around the colon.
    const Case cases[] = {
        {R"({"pid" : 4321, "signal" : "SIGSEGV"})", 4321, true},
        {R"({"pid" : 4321, "signal" : "SIGSEGV"})", 432, false},
        {R"({"pid" : 4321, "signal" : "SIGSEGV"})", 43210, false},
        {R"({"pid":4321})", 4321, true},
        {"{\"pid\"\n\t:\r\n 4321\n}", 4321, true},
        {R"("pid" : 4321)", 4321, false},  // nothing follows the number
        {R"("ppid" : 17, "pid" : 4321,)", 4321, true},
        {R"("parent_pid" : 4321,)", 4321, false},
        {R"(pid : 4321,)", 4321, false},
        {R"("pid" = 4321,)", 4321, false},
        {R"("pid" : 17, "pid" : 4321,)", 4321, true},  // a later key still counts
        {"", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashReports::namesProcess(c.text, c.pid), c.names) << c.text << " / " << c.pid;
}

// A report's name starts with the process name and a dash and ends in .ips, with case counting.
// Cantavo.ips lacks the dash, and Cantavo-2026.ips.tmp has another ending.
TEST(CrashReports, OnlyIpsFilesNamedAfterTheProcessAreItsReports) {
    TempFolder folder;
    for (const char* name : {"Cantavo-2026-12-18-001200.ips", "Cantavo-x.ips", "Cantavo-2026.txt", "Cantavo.ips",
                             "Other-2026.ips", "Cantavo-2026.ips.tmp", "cantavo-2026.ips"})
        writeFile(folder / name, "{}");
    std::vector<std::string> names;
    for (const auto& report : CrashReports::list(folder.path(), "Cantavo")) names.push_back(report.path.filename());
    // Sorted so that the check does not depend on the order in which list gives the files.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Cantavo-2026-12-18-001200.ips", "Cantavo-x.ips"}));
    EXPECT_TRUE(CrashReports::list(folder / "missing", "Cantavo").empty());
}
