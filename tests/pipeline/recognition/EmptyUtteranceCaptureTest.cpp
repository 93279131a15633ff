/*
 * Saves the audio of utterances that gave no text as WAV files, and checks when that happens, what
 * is written, how many files stay and how failures surface. Saving goes through the default cache
 * folder unless a test passes another one, so the fixture clears that folder around each test.
 * File names begin with a timestamp, which lets name order stand for age both in pruning and in
 * these checks. Saving logs its failures and carries on, while pruning called directly throws.
 */
#include "pipeline/recognition/EmptyUtteranceCapture.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Process.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempFolder;
using testing::writeFile;

// Returns only the permission bits, as the mode field also carries the file type. If stat fails
// the test is marked failed and the zeroed struct gives 0.
unsigned mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorted, the oldest timestamp comes first and the
    // newest last.
    std::sort(out.begin(), out.end());
    return out;
}

// Puts n into the seconds of 09:29, so names sort by n as long as it has at most two digits. They
// are all older than the fixture's time of 09:30:05.
std::string wavName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "20260301-0929%02d-000-ko-45w.wav", n);
    return name;
}

class EmptyUtteranceCaptureTest : public ::testing::Test {
protected:
    // Tests expect a folder that does not exist yet, and removing a missing one is no error.
    void SetUp() override { fs::remove_all(EmptyUtteranceCapture::directory()); }
    void TearDown() override { fs::remove_all(EmptyUtteranceCapture::directory()); }

    // Declaration order matters from here on: the session log uses the temporary folder and the
    // clock value, and the diagnostic log uses the session log.
    TempFolder tmp;
    Date now = dates::localDate(2026, 3, 1, 9, 30, 5, 123);
    SessionLog sessionLog{tmp / "Logs", [this] { return now; }};
    DiagnosticLog log{"pipeline", sessionLog};
    // One second of sound at 16 kHz. Braces instead of the parentheses would make a vector of two
    // elements.
    std::vector<float> speech = std::vector<float>(16'000, 0.25f);
};

TEST_F(EmptyUtteranceCaptureTest, FileNameAndFolder) {
    // The name holds local date, time to the millisecond, language code and number of speech
    // windows.
    EXPECT_EQ(EmptyUtteranceCapture::fileName(now, "ko", 45), "20260301-093005-123-ko-45w.wav");
    EXPECT_EQ(EmptyUtteranceCapture::fileName(now, "en-US", 312), "20260301-093005-123-en-US-312w.wav");
    EXPECT_EQ(EmptyUtteranceCapture::directory(), folders::caches() / "empty-utterances");
}

TEST_F(EmptyUtteranceCaptureTest, NothingIsWrittenUnlessAudioSavingIsOn) {
    // Each case breaks just one condition. 29 windows is one short of the 30 that are saved in the
    // next test.
    struct Case {
        const char* name;
        bool savesAudio;
        int speechWindows;
        std::size_t samples;
    };
    // clang-format off
    const Case cases[] = {
        {"a normal run", false, 300, 16'000},
        {"too little speech", true, 29, 16'000},
        {"no audio kept", true, 45, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::vector<float> audio(c.samples, 0.25f);
        EXPECT_EQ(EmptyUtteranceCapture::save(c.savesAudio, audio, "ko", c.speechWindows, now, log), std::nullopt)
            << c.name;
        // Not even the folder may be created when nothing is saved.
        EXPECT_FALSE(fs::exists(EmptyUtteranceCapture::directory())) << c.name;
    }
    EXPECT_TRUE(sessionLog.heldLines().empty());
}

TEST_F(EmptyUtteranceCaptureTest, SavedAudioIsPrivateAndReadsBackAsA16BitWav) {
    // 1.5 and -2.0 lie outside the range of -1 to 1, to show that they are clamped.
    const std::vector<float> audio = {0.0f, 0.5f, -0.5f, 1.5f, -2.0f, 0.25f};
    const auto saved = EmptyUtteranceCapture::save(true, audio, "auto", 30, now, log);
    const fs::path folder = EmptyUtteranceCapture::directory();
    ASSERT_EQ(saved, folder / "20260301-093005-123-auto-30w.wav");
    // Folder and file are open to their owner alone.
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(*saved), 0600u);
    EXPECT_THAT(sessionLog.heldLines(),
                ElementsAre("[09:30:05.123] Saved empty utterance audio to " + saved->string()));

    // Read back by Python's own WAV reader.
    const auto result = runProcess({"python3", "-c",
                                    "import sys, wave, struct\n"
                                    "w = wave.open(sys.argv[1])\n"
                                    "n = w.getnframes()\n"
                                    "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype(), n)\n"
                                    "print(*struct.unpack('<%dh' % n, w.readframes(n)))\n",
                                    saved->string()});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    // Samples are clamped, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5 and so
    // 16383, 0.25 gives 8191. -2.0 becomes -32767 and does not wrap round.
    EXPECT_EQ(result.output, "1 2 16000 NONE 6\n0 16383 -16383 32767 -32767 8191\n");
}

TEST_F(EmptyUtteranceCaptureTest, OnlyTheNewest50AreKept) {
    const fs::path folder = EmptyUtteranceCapture::directory();
    // Fifty files fill the limit exactly, so the save below makes 51 and pushes out number 0.
    for (int n = 0; n < 50; ++n) writeFile(folder / wavName(n), "RIFF");
    const auto saved = EmptyUtteranceCapture::save(true, speech, "ko", 45, now, log);
    ASSERT_TRUE(saved);
    const auto kept = names(folder);
    EXPECT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front(), wavName(1));
    EXPECT_EQ(kept.back(), saved->filename().string());
}

TEST_F(EmptyUtteranceCaptureTest, AFailureIsLoggedAndTheRunGoesOn) {
    writeFile(tmp / "taken", "a file where the folder should be");
    // The last argument replaces the default folder. A regular file already has that path, so no
    // folder can be made there.
    EXPECT_EQ(EmptyUtteranceCapture::save(true, speech, "ko", 45, now, log, tmp / "taken"), std::nullopt);
    const auto lines = sessionLog.heldLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("] ERROR: Could not save empty utterance audio: "));
}

TEST(EmptyUtterancePruneTest, DeletesTheOldestWavFilesOnly) {
    TempFolder tmp;
    // One more than the limit, so exactly one file has to go.
    for (int n = 0; n < 51; ++n) writeFile(tmp / wavName(n), "RIFF");
    writeFile(tmp / "00000000-000000-000-ko-1w.WAV", "upper case");
    writeFile(tmp / "00000000-notes.txt", "other");
    EmptyUtteranceCapture::prune(tmp.path(), 50);
    const auto kept = names(tmp.path());
    // 50 WAV files and two others. The others sort first by name, yet they are neither counted nor
    // deleted, as the extension must be lower-case .wav.
    EXPECT_EQ(kept.size(), 52u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), wavName(0)), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), wavName(1)), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "00000000-000000-000-ko-1w.WAV"), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "00000000-notes.txt"), 1);
}

TEST(EmptyUtterancePruneTest, AMissingFolderOrAFailedDeletionThrows) {
    TempFolder tmp;
    EXPECT_THROW(EmptyUtteranceCapture::prune(tmp / "missing", 50), FileError);

    // A folder that sorts first and cannot be deleted stops the pruning; the rest stay.
    writeFile(tmp / "0.wav" / "inside", "x");
    for (int n = 0; n < 3; ++n) writeFile(tmp / wavName(n), "RIFF");
    // Four entries end in .wav and one may stay. The folder is first in line, and as it is not
    // empty its deletion fails before any file is touched.
    EXPECT_THROW(EmptyUtteranceCapture::prune(tmp.path(), 1), FileError);
    EXPECT_EQ(names(tmp.path()).size(), 4u);
}

}  // namespace
}  // namespace cantavo
