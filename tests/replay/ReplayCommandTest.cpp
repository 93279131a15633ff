// The program itself as an operator runs it: exit statuses and which stream says what.
#include <gtest/gtest.h>

#include "core/Process.h"
#include "replay/ReplayOptions.h"
#include "support/TempFolder.h"

#ifdef CANTAVO_PROGRAM

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// The program's own path goes in front as the first argument. These tests are built only where
// CANTAVO_PROGRAM is defined.
ProcessResult cantavoRun(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), CANTAVO_PROGRAM);
    return runProcess(arguments);
}

}  // namespace

TEST(ReplayCommand, ABadArgumentExitsWithTwoAndTheUsage) {
    // Status 2 stands for arguments that were refused, status 1 for a run that failed after they
    // were accepted. Standard output stays empty, so a script that reads it never takes an error
    // for a result.
    auto result = cantavoRun({"--replay", "a.mp3", "--to", "xx"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errorText, "Unknown --to language: xx\n\n" + ReplayOptions::usage() + "\n");

    result = cantavoRun({"--replay"});
    // Comparing the start is enough here, since the full layout of message, blank line and usage
    // was compared above.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.errorText.starts_with("--replay needs at least one file.\n\nUsage: Cantavo --replay"));
}

TEST(ReplayCommand, HelpGoesToStandardOutputAndSucceeds) {
    for (const char* ask : {"--help", "-h"}) {
        // --replay has no file here, which alone would end with status 2. The request for help
        // wins over that.
        auto result = cantavoRun({"--replay", "--to", "es", ask});
        EXPECT_EQ(result.exitCode, 0) << ask;
        EXPECT_EQ(result.output, "Replay a recorded sermon.\n\n" + ReplayOptions::usage() + "\n");
        EXPECT_EQ(result.errorText, "");
    }
}

TEST(ReplayCommand, AFailingLoadExitsWithOne) {
    TempFolder folder;
    const std::string sermon = std::string(CANTAVO_REPLAY_FIXTURES) + "/sermon.wav";
    // Whisper has no runtime on this computer: asked for by name, the run ends before any file.
    auto result =
        cantavoRun({"--replay", sermon, "--from", "en", "--to", "es", "--whisper", "--out", (folder / "out").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errorText.find("Error: The enhanced speech recognition engine cannot run on this computer"),
              std::string::npos)
        << result.errorText;
    // The output folder must not be made before the engines are loaded, or a failed run would
    // leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));

    // The file exists, so the arguments are accepted and the run fails with 1 and not 2 once the
    // pack is read.
    writeFile(folder / "bad.cvpack", "not a pack");
    result = cantavoRun({"--replay", "a.wav", "--pack", (folder / "bad.cvpack").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errorText.starts_with("Error: ")) << result.errorText;
    // The pack is read before any engine starts to load, so no progress line may come ahead of its
    // error.
    EXPECT_EQ(result.errorText.find("Loading"), std::string::npos) << result.errorText;
}

TEST(ReplayCommand, ASpokenLanguageThisComputerCannotRecognizeFailsAtLoad) {
    TempFolder folder;
    const std::string sermon = std::string(CANTAVO_REPLAY_FIXTURES) + "/sermon.wav";
    // The default spoken language is Korean with an English interpreter; no Korean recognizer runs here.
    for (std::vector<std::string> from : {std::vector<std::string>{}, std::vector<std::string>{"--from", "ko"}}) {
        // The first round passes no --from and the second says ko. Both must end the same way,
        // with or without the interpreter.
        std::vector<std::string> arguments{"--replay", sermon, "--out", (folder / "out").string()};
        arguments.insert(arguments.end(), from.begin(), from.end());
        auto result = cantavoRun(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "");
        // The whole text is compared: progress goes to standard error too, ahead of the error. The
        // "Loading" line shows that the arguments had passed and that the load itself failed.
        EXPECT_EQ(result.errorText,
                  "Loading the speech recognition engine\u2026\n"
                  "Error: Korean speech cannot be recognized on this computer: no Korean speech recognition engine "
                  "is installed (the engine here recognizes English only).\n");
        // Both rounds share this folder, so an output folder left by either one would show here.
        EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    }
}

#endif
