// The program itself as an operator starts it, with no display: exit statuses and what each stream
// says. A start that tried to open a window would end in the no-display message instead.
#include <gtest/gtest.h>

#include "app/ProcessEntry.h"
#include "core/Folders.h"
#include "core/Process.h"
#include "core/Settings.h"
#include "launch/LaunchOptions.h"
#include "replay/ReplayOptions.h"
#include "support/TempFolder.h"

#ifdef CANTAVO_PROGRAM

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// Runs the program through env with the two display variables unset, so the result is the same on
// a desktop and on a build machine. QT_QPA_PLATFORM goes too, because a value such as "offscreen"
// would let Qt start with no display. The prefix is inserted in front, which leaves the caller's
// arguments directly after the program.
ProcessResult withoutDisplay(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                         "QT_QPA_PLATFORM", CANTAVO_PROGRAM});
    return runProcess(arguments);
}

// The form of a refused argument on the error stream: the message, a blank line, the usage and a
// final newline.
std::string withUsage(const std::string& message) { return message + "\n\n" + LaunchOptions::usage() + "\n"; }

}  // namespace

TEST(EntryCommand, ArgumentsToStatusAndStreams) {
    TempFolder folder;
    const std::string link = "https://youtu.be/abcdefghijk";
    const std::string missing = (folder / "missing.mp3").string();
    const std::string help = readFixture("app/launch-usage.txt") + "\n" + ReplayOptions::usage() + "\n";
    const std::filesystem::path store = folders::settings() / "settings.json";
    // Stores a relaunch state before the runs, so that the check after the loop can show that none
    // of these starts consumed it.
    Settings::openFile(store)->setJsonText(LaunchOptions::kRelaunchStateKey, R"({"input":"youtube"})");

    // Status 2 goes with refused arguments, 0 with help and version, and 1 with a relaunch that
    // had no program to start. Usage follows messages about the form of the arguments; a
    // same-language pair, a missing file or --worship gets its one line alone. With --replay the
    // replay parser answers, so its own usage is printed.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    // clang-format off
    const std::vector<Case> cases{
        {{"--url", link, "--start", "1:00", "--url"}, 2, "", withUsage("--url needs a value.")},
        {{"--start", "1:00", "--url", link}, 2, "", withUsage("--start goes after the --file or --url it is for.")},
        {{"--input", "video"}, 2, "", withUsage("Unknown --input: video")},
        {{"--from", "en", "--to", "en"}, 2, "", "Cannot translate English to English.\n"},
        {{"--file", missing}, 2, "", "No such file: " + missing + "\n"},
        {{"--worship"}, 2, "", "--worship is only in development builds.\n"},
        {{"--help"}, 0, help, ""},
        {{"--version"}, 0, ProcessEntry::version() + "\n", ""},
        {{"--replay", "a.mp3", "--to", "xx"}, 2, "", "Unknown --to language: xx\n\n" + ReplayOptions::usage() + "\n"},
        // The helper processes' modes come before any parser, and say nothing.
        {{"--crash-watchdog", "--pid", "x"}, 2, "", ""},
        {{"--relaunch-after", "--help"}, 2, "", ""},
        {{"--relaunch-after", "2147483647", "--", "/nonexistent/program"}, 1, "", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Both streams are compared in full, so stray output on the wrong stream fails a case even
        // when the status is right.
        auto result = withoutDisplay(c.arguments);
        EXPECT_EQ(result.exitCode, c.status) << c.arguments.front();
        EXPECT_EQ(result.output, c.out) << c.arguments.front();
        EXPECT_EQ(result.errorText, c.err) << c.arguments.front();
    }
    // The settings are opened anew, to read what the runs left in the file and not what an earlier
    // object remembers.
    EXPECT_TRUE(Settings::openFile(store)->contains(LaunchOptions::kRelaunchStateKey));
}

TEST(EntryCommand, WithoutADisplayItSaysSoWritesItsAppLogAndFails) {
    const std::filesystem::path store = folders::settings() / "settings.json";
    Settings::openFile(store)->setJsonText(LaunchOptions::kRelaunchStateKey, R"({"input":"youtube"})");
    // These arguments are valid, so the start gets past the parser and stops at the missing
    // display: status 1 here, not the 2 of refused arguments.
    auto result = withoutDisplay({"--from", "en", "--to", "es"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    const std::string prefix = "Cantavo needs a display to show its windows. App log: ";
    // This has to stop the test, because the substr below throws when the text is shorter than the
    // prefix.
    ASSERT_TRUE(result.errorText.starts_with(prefix)) << result.errorText;
    // What remains after the prefix, less the final newline, is the path of the log, which is then
    // opened to check its lines.
    const std::string log = result.errorText.substr(prefix.size(), result.errorText.size() - prefix.size() - 1);
    const std::string text = readFile(log);
    // The first eight characters of version() are cut, as many as "Cantavo " has, and the literal
    // supplies that word. The search starts at the closing bracket, so what stands before it in
    // the log line is not compared.
    EXPECT_NE(text.find("] Cantavo " + ProcessEntry::version().substr(8) + " started\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] No display: nothing to show\n"), std::string::npos) << text;
    // A launch that can show its window still finds what the last one saved.
    EXPECT_TRUE(Settings::openFile(store)->contains(LaunchOptions::kRelaunchStateKey));
}

#endif
