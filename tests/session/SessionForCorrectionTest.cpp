/*
 * Checks how a saved session is packed into a zip, queued or saved elsewhere, and later uploaded,
 * with real files in a temporary folder and fakes for dialogs, job queue and server. One path
 * starts from sendAutomatically(), which shows no dialogs; the other from choose(), which asks the
 * user and returns an invalid handle when nothing was started. Both pack into the outbox folder
 * and add a job whose payload is the zip's path. The outbox later gives that payload to send(),
 * which uploads, drops or keeps the zip. Tests set the fixture's fields first and then call
 * make().
 */
#include "session/SessionForCorrection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/MediaFixtures.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "log/SessionLog.h"
#include "session/OutsideReaders.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempFolder;

// Alerts and panels answered from a script, each call recorded.
class ScriptedDialogs : public CorrectionDialogs {
public:
    // What one alert showed, kept so that its wording can be checked afterwards.
    struct Alert {
        std::string message, informative;
        std::vector<std::string> buttons;
    };
    std::vector<Alert> alerts;
    std::deque<int> buttons;  // pressed in turn; 0 when the script runs out
    std::vector<fs::path> folderPanelsOpenedIn;
    // Left unset, the folder panel counts as cancelled.
    std::optional<fs::path> chosenFolder;
    std::vector<std::string> savePanelNames;
    // Left unset, the save panel counts as cancelled.
    std::optional<fs::path> savedTo;
    std::vector<fs::path> revealed;

    // The answer is the index of the pressed button. In the confirmation 0 is Send, 1 is Cancel
    // and 2 is Choose Another Session, so an empty script agrees to send.
    int alert(const std::string& message, const std::string& informative, const std::vector<std::string>& b) override {
        alerts.push_back({message, informative, b});
        if (buttons.empty()) return 0;
        int pressed = buttons.front();
        buttons.pop_front();
        return pressed;
    }
    // Checks the panel's fixed wording on the spot and records the folder it opens in, which is
    // the part that varies between tests.
    std::optional<fs::path> chooseFolder(const std::string& title, const std::string& message,
                                         const std::string& prompt, const fs::path& startIn) override {
        EXPECT_EQ(title, "Choose a Session to Send for Correction");
        EXPECT_EQ(message, "Choose a session's folder in Documents › Cantavo.");
        EXPECT_EQ(prompt, "Send");
        folderPanelsOpenedIn.push_back(startIn);
        return chosenFolder;
    }
    std::optional<fs::path> saveFile(const std::string& title, const std::string& name) override {
        EXPECT_EQ(title, "Save Session for Correction");
        savePanelNames.push_back(name);
        return savedTo;
    }
    void reveal(const fs::path& file) override { revealed.push_back(file); }
};

// A PCM WAV of silence, `seconds` long at 8 kHz.
void writeSilentWav(const fs::path& path, int seconds) {
    // Two bytes a sample and one channel: 60 s come to 8000 × 2 × 60 = 960,000 bytes of sound.
    const std::uint32_t rate = 8000, bytes = rate * 2 * static_cast<std::uint32_t>(seconds);
    // WAV numbers are stored with the lowest byte first, whatever the machine's own order: 8000 is
    // 0x1F40 and becomes 40 1F 00 00.
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The size after "RIFF" leaves out the first 8 bytes of the file. The header is 44 bytes long,
    // hence 36 plus the sound. The format fields say PCM, one channel, 2 bytes a sample frame and
    // 16 bits.
    std::string header = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
                         le32(rate * 2) + le16(2) + le16(16) + "data" + le32(bytes);
    // For signed 16-bit samples zero is silence.
    testing::writeFile(path, header + std::string(bytes, '\0'));
}

// Holds the state that the fakes read and the records they write. The sender gets callbacks into
// this object, so it must not outlive the test.
class SessionForCorrectionTest : public ::testing::Test {
protected:
    TempFolder tmp;
    ManualExecutor executor;
    // A clock that stands still, as the log needs a time but the tests compare only the text.
    SessionLog log{tmp / "Logs", [] { return dates::localDate(2026, 3, 1, 11, 0); }};
    ScriptedDialogs dialogs;
    bool running = false;
    bool configured = true;
    bool token = true;
    std::vector<fs::path> lastFiles;
    // Kind and payload of the jobs added, in order.
    std::vector<std::pair<std::string, std::string>> jobs;
    std::vector<std::pair<std::string, std::size_t>> uploads;
    // When set, an upload throws an error with this text.
    std::optional<std::string> uploadFailure;
    fs::path documents = tmp / "Documents";
    fs::path outbox = tmp / "Sessions to Send";
    fs::path session = documents / "2026-03-01 1030 Sunday";
    // Copied by make(), unlike the values read through callbacks, so a test changes it before it
    // makes the sender.
    std::uint64_t limit = SessionForCorrection::kLargestZipWithRecording;

    std::unique_ptr<SessionForCorrection> make() {
        SessionForCorrection::Services s;
        s.executor = &executor;
        s.log = &log;
        s.dialogs = &dialogs;
        s.outbox = outbox;
        // Read at each call, so a test can start and stop the captions under an existing sender.
        s.captionsRunning = [this] { return running; };
        s.lastSessionFiles = [this] { return lastFiles; };
        s.documents = [this] { return documents; };
        s.addJob = [this](const std::string& kind, std::string payload) {
            jobs.emplace_back(kind, std::move(payload));
        };
        s.isConfigured = [this] { return configured; };
        s.hasDeviceToken = [this] { return token; };
        // By value, so that the coroutine's frame owns both strings.
        s.uploadSession = [this](std::string name, std::string data) -> Task<void> {
            // Thrown before the upload is recorded, so `uploads` holds the successful ones alone.
            if (uploadFailure) throw Error(*uploadFailure);
            uploads.emplace_back(name, data.size());
            co_return;
        };
        s.largestZipWithRecording = limit;
        return std::make_unique<SessionForCorrection>(std::move(s));
    }

    // Fills the folder with files that are sent and two that are not: worship-moves.jsonl and
    // notes.txt. The recording's extension is in capitals, which checks that case does not matter.
    void makeSessionFolder(bool recording = true) {
        files::createFolder(session);
        testing::writeFile(session / "2026-03-01 1030 Sunday en.srt", "1\n00:00:01,000 --> 00:00:02,000\nAmen.\n");
        testing::writeFile(session / "2026-03-01 1030 Sunday en.cantavo.json", "{\"format\": \"cantavo-subtitles\"}\n");
        testing::writeFile(session / "worship-plan.json", "{}\n");
        testing::writeFile(session / "worship-moves.jsonl", "{}\n");
        testing::writeFile(session / "notes.txt", "not sent\n");
        if (recording) fs::copy_file(testing::MediaFixtures::shared().wav(), session / "Recording 1.WAV");
    }

    std::vector<std::string> heldLog() { return testing::loggedLines(log); }

    // Runs a task to its end and returns its value. An exception from the task comes out of
    // result(), which is what lets tests wrap run() in EXPECT_THROW or a try block.
    template <class T>
    T run(Task<T> task) {
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.result();
    }
    // Chosen over the template for tasks without a value.
    void run(Task<void> task) {
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        handle.result();
    }
};

// Files are picked by name and extension and come back sorted, so a listing does not depend on the
// order in which the file system gives them.
TEST_F(SessionForCorrectionTest, TheSessionFilesOfAFolder) {
    makeSessionFolder();
    // Empty and in capitals, yet still listed: neither size nor case decides.
    testing::writeFile(session / "Old.SRT", "");
    auto names = [](const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.filename().string());
        return out;
    };
    EXPECT_THAT(names(SessionForCorrection::files(session, true)),
                ElementsAre("2026-03-01 1030 Sunday en.cantavo.json", "2026-03-01 1030 Sunday en.srt", "Old.SRT",
                            "Recording 1.WAV", "worship-plan.json"));
    // Leaving the recording out takes away the WAV and nothing else.
    EXPECT_THAT(names(SessionForCorrection::files(session, false)),
                ElementsAre("2026-03-01 1030 Sunday en.cantavo.json", "2026-03-01 1030 Sunday en.srt", "Old.SRT",
                            "worship-plan.json"));
    // A missing folder gives an empty list instead of an error.
    EXPECT_TRUE(SessionForCorrection::files(tmp / "missing", true).empty());
}

// pack() is static and is given its folders directly, so this test needs no sender and no dialogs.
TEST_F(SessionForCorrectionTest, PacksOneTopFolderWithTheRecordingAsAac) {
    makeSessionFolder();
    files::createFolder(outbox);
    fs::path zip = run(SessionForCorrection::pack(session, outbox, true));
    EXPECT_EQ(zip, outbox / "2026-03-01 1030 Sunday.zip");
    // Files are gathered in .staging first, and it has to be gone once the zip is complete.
    EXPECT_FALSE(fs::exists(outbox / ".staging"));

    std::vector<std::string> names;
    for (const auto& entry : testing::unzipList(zip)) names.push_back(entry.name);
    // Everything sits below one folder named after the session, so unpacking does not scatter
    // files. The WAV has become an .m4a, and the two unsent files are missing.
    EXPECT_THAT(names,
                ElementsAre("2026-03-01 1030 Sunday/", "2026-03-01 1030 Sunday/2026-03-01 1030 Sunday en.cantavo.json",
                            "2026-03-01 1030 Sunday/2026-03-01 1030 Sunday en.srt",
                            "2026-03-01 1030 Sunday/Recording 1.m4a", "2026-03-01 1030 Sunday/worship-plan.json"));

    // The recording plays back as 16 kHz mono AAC of the same length.
    auto unpacked = tmp / "unpacked";
    // The unzip program does the unpacking, so the zip is checked by a reader other than the code
    // that wrote it.
    testing::runChecked({"unzip", "-q", zip.string(), "-d", unpacked.string()});
    auto m4a = unpacked / "2026-03-01 1030 Sunday" / "Recording 1.m4a";
    auto probe = nlohmann::json::parse(
        testing::runChecked({"ffprobe", "-v", "error", "-of", "json", "-show_streams", "-show_format", m4a.string()})
            .output);
    auto original = nlohmann::json::parse(testing::runChecked({"ffprobe", "-v", "error", "-of", "json", "-show_format",
                                                               (session / "Recording 1.WAV").string()})
                                              .output);
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
    EXPECT_EQ(probe["streams"][0]["sample_rate"], "16000");
    EXPECT_EQ(probe["streams"][0]["channels"], 1);
    // An AAC frame holds 1024 samples, which is 0.064 s at 16 kHz. The tolerance leaves room for
    // one frame of padding.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()),
                std::stod(original["format"]["duration"].get<std::string>()), 0.07);
    EXPECT_EQ(files::read(unpacked / "2026-03-01 1030 Sunday" / "worship-plan.json"), "{}\n");

    // Packed again without the recording, the new zip replaces the old one.
    zip = run(SessionForCorrection::pack(session / "", outbox, false));
    names.clear();
    for (const auto& entry : testing::unzipList(zip)) names.push_back(entry.name);
    // Four entries: the folder itself, the companion, the SRT file and the worship plan.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_THAT(names, ::testing::Not(::testing::Contains(HasSubstr("m4a"))));
}

// One recording that cannot be converted stops the packing as a whole. A zip that silently lacked
// its sound would look complete.
TEST_F(SessionForCorrectionTest, AFailedConversionEndsPackingAndLeavesNoStaging) {
    makeSessionFolder(false);
    testing::writeFile(session / "broken.wav", "RIFF not really");
    files::createFolder(outbox);
    try {
        run(SessionForCorrection::pack(session, outbox, true));
        // Reached if pack() does not throw; without it the test would pass without having checked
        // anything.
        ADD_FAILURE() << "packing went on";
    } catch (const Error& e) {
        // The message starts with the name of the file at fault, so the user can find it.
        EXPECT_THAT(e.description(), ::testing::StartsWith("broken.wav could not be converted: "));
    }
    EXPECT_FALSE(fs::exists(outbox / ".staging"));
    // No half-made zip may stay in the outbox, where it could be taken for a finished one.
    EXPECT_FALSE(fs::exists(outbox / "2026-03-01 1030 Sunday.zip"));
}

// The computer is signed out, and the session is packed and queued all the same. Signing in
// matters later, when send() runs.
TEST_F(SessionForCorrectionTest, SentAutomaticallyAndQueuedWhateverTheSignIn) {
    makeSessionFolder();
    token = false;
    auto made = tmp / "made for sending.wav";
    // One letter is not sound, yet the packing succeeds: the sound in the zip comes from the
    // session's folder, and the files listed here are cleared away afterwards.
    testing::writeFile(made, "x");
    auto sender = make();
    run(sender->sendAutomatically(session, {made}, true));
    ASSERT_EQ(jobs.size(), 1u);
    // This kind has its own sender, which stays quiet, unlike "session" from choose().
    EXPECT_EQ(jobs[0].first, "session-auto");
    EXPECT_EQ(jobs[0].second, (outbox / "2026-03-01 1030 Sunday.zip").string());
    // Deleted once the session is packed and queued.
    EXPECT_FALSE(fs::exists(made));
    auto lines = heldLog();
    ASSERT_EQ(lines.size(), 1u);
    // Whole kilobytes of 1024 bytes, rounded down by the integer division, to match the figure in
    // the log.
    auto kb = fs::file_size(outbox / "2026-03-01 1030 Sunday.zip") / 1024;
    EXPECT_EQ(lines[0], "Session for correction packed automatically: 2026-03-01 1030 Sunday.zip (" +
                            std::to_string(kb) + " KB)");
}

// The counterpart of the test above: when packing fails, the recordings made for sending are kept,
// since deleting them would lose the only copy. The failure goes to the log and not to a dialog,
// as nobody asked for this sending.
TEST_F(SessionForCorrectionTest, AutomaticPackingThatFailsKeepsTheRecordings) {
    files::createFolder(session);
    testing::writeFile(session / "bad.wav", "not sound");
    auto made = tmp / "made for sending.wav";
    testing::writeFile(made, "x");
    auto sender = make();
    run(sender->sendAutomatically(session, {made}, true));
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(fs::exists(made));
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_THAT(
        heldLog(),
        ElementsAre(::testing::StartsWith("Session for correction not packed: bad.wav could not be converted")));
}

// Both sides of the limit are tried with the real size of the zip, which is measured first.
TEST_F(SessionForCorrectionTest, AZipOverTheLimitGoesWithoutItsRecording) {
    makeSessionFolder();
    files::createFolder(outbox);
    // Packing directly leaves no log line, so the counts below start from the first automatic
    // sending.
    fs::path zip = run(SessionForCorrection::pack(session, outbox, true));
    const auto withRecording = fs::file_size(zip);

    limit = withRecording;  // exactly at the limit: sent as it is
    // make() is called anew for each limit, because the sender keeps the value it was given.
    run(make()->sendAutomatically(session, {}, true));
    EXPECT_EQ(fs::file_size(zip), withRecording);
    EXPECT_THAT(heldLog(), ElementsAre(HasSubstr("packed automatically")));

    limit = withRecording - 1;  // one byte over
    run(make()->sendAutomatically(session, {}, true));
    // The session is packed a second time without its sound, and the smaller zip takes the place
    // of the first.
    EXPECT_LT(fs::file_size(zip), withRecording);
    auto lines = heldLog();
    // One line from the first sending and two from the second: the reason the recording was left
    // out, then the packing.
    ASSERT_EQ(lines.size(), 3u);
    // Megabytes in this message are decimal, 1,000,000 bytes, and rounded down.
    EXPECT_EQ(lines[1], "Session sent without its recording: 2026-03-01 1030 Sunday.zip is " +
                            std::to_string(withRecording / 1'000'000) + " MB, more than the 99 MB the server accepts");
}

// The running captions are checked before anything else: one alert, no panel and no task.
TEST_F(SessionForCorrectionTest, ChoosingWhileCaptionsRunOnlySaysStopFirst) {
    running = true;
    auto sender = make();
    EXPECT_FALSE(sender->choose().valid());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Stop captions first");
    EXPECT_EQ(dialogs.alerts[0].informative, "A session is sent once it has stopped and its subtitles are saved.");
    EXPECT_TRUE(dialogs.folderPanelsOpenedIn.empty());
}

// The only file handed over is a log outside Documents, so there is no last session to offer. The
// user goes straight to the panel, without a confirmation.
TEST_F(SessionForCorrectionTest, WithoutALastSessionThePickerOpensInTheDocumentsFolder) {
    lastFiles = {tmp / "Logs" / "2026-03-01 1030 Sunday.log"};  // only the log was handed over
    auto sender = make();
    EXPECT_FALSE(sender->lastSession());
    EXPECT_FALSE(sender->choose().valid());  // the picker was cancelled
    EXPECT_THAT(dialogs.folderPanelsOpenedIn, ElementsAre(documents));
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(SessionForCorrectionTest, AFolderWithoutSubtitlesIsRefused) {
    files::createFolder(documents / "Other");
    testing::writeFile(documents / "Other" / "plan.json", "{}");
    writeSilentWav(documents / "Other" / "take.wav", 1);
    dialogs.chosenFolder = documents / "Other";
    auto sender = make();
    EXPECT_FALSE(sender->choose().valid());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "No subtitles in this folder");
    EXPECT_EQ(dialogs.alerts[0].informative, "Choose a session's folder: it holds the session's .srt file.");
}

// The confirmation must tell the user what will leave the computer, so its text is compared in
// full. A recording adds a paragraph with its size after compression, in whole megabytes: 1 for a
// minute, 4 for ten minutes. With 0 seconds no recording is written and the paragraph is missing.
TEST_F(SessionForCorrectionTest, TheConfirmationEstimatesTheRecordingsSize) {
    struct Case {
        int seconds;
        const char* estimate;
    };
    for (auto [seconds, estimate] : {Case{60, "1"}, Case{600, "4"}, Case{0, ""}}) {
        // Starts each round with an empty folder; otherwise the recording of the round before
        // would still be there in the last one.
        fs::remove_all(session);
        files::createFolder(session);
        testing::writeFile(session / "a.srt", "");
        if (seconds > 0) writeSilentWav(session / "take.wav", seconds);
        // The log comes first and is passed over. The companion is named but never written, so the
        // last session is found from its path.
        lastFiles = {tmp / "Logs" / "x.log", session / "a.cantavo.json"};
        dialogs.alerts.clear();
        // Set again in each round, because a press is taken off the script when it is used.
        dialogs.buttons = {1};  // Cancel
        auto sender = make();
        EXPECT_FALSE(sender->choose().valid());
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].message, "Send “2026-03-01 1030 Sunday” for correction?");
        EXPECT_THAT(dialogs.alerts[0].buttons, ElementsAre("Send", "Cancel", "Choose Another Session…"));
        std::string text =
            "Its subtitles and subtitle details go to the Cantavo server. Your church's volunteers correct them in "
            "the Subtitle Editor, so Cantavo hears these words better next time.";
        if (seconds > 0) {
            text += "\n\nThe recording goes too, compressed to about " + std::string(estimate) +
                    " MB. It holds everything that was said.";
        }
        text += "\n\nFiles are deleted within 12 months.";
        EXPECT_EQ(dialogs.alerts[0].informative, text);
    }
}

// Button 2 is Choose Another Session. The panel opens in the folder that contains the last
// session's folder, and since no folder is chosen nothing is packed.
TEST_F(SessionForCorrectionTest, ChoosingAnotherSessionOpensThePickerBesideTheLastOne) {
    makeSessionFolder(false);
    lastFiles = {session / "2026-03-01 1030 Sunday en.cantavo.json"};
    // One press is enough: cancelling the panel brings no further alert.
    dialogs.buttons = {2};
    auto sender = make();
    EXPECT_FALSE(sender->choose().valid());
    EXPECT_THAT(dialogs.folderPanelsOpenedIn, ElementsAre(documents));
}

// The button script is empty, so the confirmation is answered with Send.
TEST_F(SessionForCorrectionTest, SendingTheLastSessionQueuesItWhenSignedIn) {
    makeSessionFolder(false);
    lastFiles = {tmp / "Logs" / "a.log", session / "2026-03-01 1030 Sunday en.cantavo.json"};
    auto sender = make();
    auto handle = sender->choose();
    // A valid handle means that a packing task was started. It has not finished until the executor
    // has run.
    ASSERT_TRUE(handle.valid());
    executor.runUntilIdle();
    // Would throw here if the task had failed.
    handle.result();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, "session");
    EXPECT_EQ(jobs[0].second, (outbox / "2026-03-01 1030 Sunday.zip").string());
    // The first alert is the confirmation and the second the notice that the session is queued.
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[1].message, "Session queued");
    EXPECT_EQ(dialogs.alerts[1].informative,
              "It is sent now, or when this computer is online and captions are stopped.");
    EXPECT_THAT(heldLog(),
                ElementsAre(::testing::StartsWith("Session for correction packed: 2026-03-01 1030 Sunday.zip (")));
}

// Signed out, the zip cannot be uploaded from here, so the user chooses a place for it instead. It
// is packed in the outbox first and then moved over the chosen file, so the user's own file is not
// touched until the new one exists.
TEST_F(SessionForCorrectionTest, SignedOutTheZipIsSavedOverTheChosenFileOnlyOnceItIsThere) {
    makeSessionFolder(false);
    dialogs.chosenFolder = session;
    token = false;
    files::createFolder(tmp / "Desktop");
    auto destination = tmp / "Desktop" / "session.zip";
    testing::writeFile(destination, "the user's own file");
    dialogs.savedTo = destination;
    auto sender = make();
    auto handle = sender->choose();
    executor.runUntilIdle();
    handle.result();
    EXPECT_TRUE(jobs.empty());
    // The panel suggests the zip's own name.
    EXPECT_THAT(dialogs.savePanelNames, ElementsAre("2026-03-01 1030 Sunday.zip"));
    EXPECT_THAT(dialogs.revealed, ElementsAre(destination));
    // The zip was moved, not copied, so the outbox keeps nothing.
    EXPECT_FALSE(fs::exists(outbox / "2026-03-01 1030 Sunday.zip"));
    // The chosen file now reads as a zip, which shows that its old content was replaced.
    EXPECT_EQ(testing::unzipList(destination).front().name, "2026-03-01 1030 Sunday/");
}

// Without a configured service the zip is saved by hand too, just as when signed out. The chosen
// place is a folder with a file in it, and a file cannot be moved over that.
TEST_F(SessionForCorrectionTest, AMoveThatFailsKeepsWhatWasThereAndSaysSo) {
    makeSessionFolder(false);
    dialogs.chosenFolder = session;
    configured = false;
    auto destination = tmp / "Desktop" / "taken";
    files::createFolder(destination);
    testing::writeFile(destination / "keep.txt", "mine");
    dialogs.savedTo = destination;
    auto sender = make();
    auto handle = sender->choose();
    executor.runUntilIdle();
    handle.result();
    // The single alert is the failure. A folder picked in the panel is not confirmed again.
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The session could not be saved");
    EXPECT_EQ(files::read(destination / "keep.txt"), "mine");
    // The zip stays in the outbox, so the packed session is not lost when the move fails.
    EXPECT_TRUE(fs::exists(outbox / "2026-03-01 1030 Sunday.zip"));
    EXPECT_TRUE(dialogs.revealed.empty());
}

// savedTo is unset, so the panel is cancelled. No job will ever pick this zip up, and it has to be
// removed.
TEST_F(SessionForCorrectionTest, CancellingTheSavePanelDeletesTheZip) {
    makeSessionFolder(false);
    dialogs.chosenFolder = session;
    token = false;
    auto sender = make();
    auto handle = sender->choose();
    executor.runUntilIdle();
    handle.result();
    EXPECT_FALSE(fs::exists(outbox / "2026-03-01 1030 Sunday.zip"));
    EXPECT_TRUE(dialogs.revealed.empty());
}

// The same broken recording as for automatic sending, but here the user is waiting, so the reason
// appears both in an alert and in the log.
TEST_F(SessionForCorrectionTest, PackingThatFailsIsShownAndLogged) {
    files::createFolder(session);
    testing::writeFile(session / "a.srt", "x");
    testing::writeFile(session / "take.wav", "not sound");
    dialogs.chosenFolder = session;
    auto sender = make();
    auto handle = sender->choose();
    executor.runUntilIdle();
    handle.result();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The session could not be prepared");
    EXPECT_THAT(dialogs.alerts[0].informative, ::testing::StartsWith("take.wav could not be converted: "));
    // The log repeats the alert's text after its own prefix.
    EXPECT_THAT(heldLog(), ElementsAre("Session for correction not packed: " + dialogs.alerts[0].informative));
    EXPECT_TRUE(jobs.empty());
}

// The two kinds share the way they send and differ in what the user sees: "session" announces that
// it was sent, while "session-auto" has no message and is quiet.
TEST_F(SessionForCorrectionTest, SendersOfTheTwoKinds) {
    auto sender = make();
    Outbox::Senders senders;
    sender->registerOutbox(senders);
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders["session"].sent, "Your session was sent for correction.");
    EXPECT_FALSE(senders["session"].quiet);
    EXPECT_FALSE(senders["session-auto"].sent);
    EXPECT_TRUE(senders["session-auto"].quiet);

    files::createFolder(outbox);
    testing::writeFile(outbox / "a.zip", std::string(3000, 'z'));
    // A sender takes the payload as it was queued, the full path. The server gets the bare file
    // name and the content, 3000 bytes.
    run(senders["session-auto"].send((outbox / "a.zip").string()));
    EXPECT_THAT(uploads, ElementsAre(std::pair<std::string, std::size_t>{"a.zip", 3000}));
}

// Takes one zip through the outcomes of send() in turn: put off, failed, sent, gone and signed
// out. The first two throw, so that the job stays; the others return normally, which ends it.
TEST_F(SessionForCorrectionTest, SendingOneJob) {
    files::createFolder(outbox);
    auto zip = outbox / "2026-03-01 1030 Sunday.zip";
    testing::writeFile(zip, std::string(4096, 'z'));
    auto sender = make();

    running = true;
    // NotNow sets waiting for the captions apart from a failure. It leaves no line in the log, as
    // the list at the end shows.
    EXPECT_THROW(run(sender->send(zip.string())), Outbox::NotNow);
    running = false;

    uploadFailure = "The service answered 503: busy";
    try {
        run(sender->send(zip.string()));
        // The error must come out of send(), or the outbox would take the job as done.
        ADD_FAILURE() << "a failed upload must count";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "The service answered 503: busy");
    }
    // Kept after a failure, because the retry needs it.
    EXPECT_TRUE(fs::exists(zip));
    uploadFailure.reset();

    run(sender->send(zip.string()));
    EXPECT_THAT(uploads, ElementsAre(std::pair<std::string, std::size_t>{"2026-03-01 1030 Sunday.zip", 4096}));
    // Deleted once the upload has succeeded.
    EXPECT_FALSE(fs::exists(zip));

    run(sender->send(zip.string()));  // gone now: dropped, not a failure
    EXPECT_EQ(uploads.size(), 1u);

    // Written anew, since the successful upload removed it. Now the sign-in alone decides.
    testing::writeFile(zip, "z");
    token = false;
    run(sender->send(zip.string()));
    EXPECT_EQ(uploads.size(), 1u);
    // The failure is marked as an error and promises a retry, the drops do not. 4096 bytes are
    // shown as 4 KB.
    EXPECT_THAT(heldLog(),
                ElementsAre("ERROR: Sending 2026-03-01 1030 Sunday.zip for correction failed, will retry: The service "
                            "answered 503: busy",
                            "Sent 2026-03-01 1030 Sunday.zip for correction (4 KB)",
                            "Session for correction dropped: 2026-03-01 1030 Sunday.zip is gone",
                            "Session for correction dropped: this computer is signed out"));
}

// A zip that is gone ends its job, but one that cannot be reached may come back. The error is
// therefore thrown, which keeps the job for another try.
TEST_F(SessionForCorrectionTest, AZipThatCannotBeReadIsTriedAgain) {
    // The outbox is a file for a while (it cannot be read), then a folder again.
    testing::writeFile(outbox, "not a folder");
    auto zip = outbox / "a.zip";
    auto sender = make();
    // With a plain file where the folder should be, the system reports that the path runs through
    // something that is not a folder, which is different from a missing file.
    EXPECT_THROW(run(sender->send(zip.string())), FileError);
    EXPECT_TRUE(uploads.empty());
    fs::remove(outbox);
    files::createFolder(outbox);
    testing::writeFile(zip, "zz");
    // The same sender and the same payload succeed once the folder is back, so the failed try left
    // nothing behind.
    run(sender->send(zip.string()));
    EXPECT_EQ(uploads.size(), 1u);
}

// Job payloads from outside: each names something other than a zip of the outbox and is dropped
// without reading or sending anything.
TEST_F(SessionForCorrectionTest, JobsThatNameAnythingElseAreDropped) {
    // What follows sets up things that look like a zip of the outbox or lie near it: a file in a
    // subfolder, a link to a file outside, a folder, a pipe and a text file.
    files::createFolder(outbox / "sub");
    testing::writeFile(tmp / "outside.zip", "secret");
    testing::writeFile(outbox / "sub" / "inner.zip", "inner");
    fs::create_symlink(tmp / "outside.zip", outbox / "link.zip");
    fs::create_directory(outbox / "folder.zip");
    // Opening a pipe for reading waits until something writes to it, so a sender that opened this
    // one would hang the test.
    ASSERT_EQ(::mkfifo((outbox / "pipe.zip").c_str(), 0600), 0);
    testing::writeFile(outbox / "notes.txt", "text");
    // Payloads are joined as plain strings, so that "..", a zero byte and doubled parts arrive
    // exactly as written.
    const std::string o = outbox.string();
    // The name of 300 letters is longer than the 255 bytes that common file systems allow. The
    // payload with a zero byte would name link.zip if it were cut there, as C functions do. The
    // longest payload is 1 MiB.
    std::vector<std::string> payloads = {
        "/etc/passwd",
        o + "/../outside.zip",
        o + "/sub/inner.zip",
        o + "/sub/../../outside.zip",
        "outside.zip",
        "../outside.zip",
        o + "/link.zip",
        o + "/folder.zip",
        o + "/pipe.zip",
        o + "/notes.txt",
        o + "/",
        o,
        "",
        o + "/link.zip" + std::string(1, '\0') + "/../a.zip",
        o + "/" + std::string(300, 'a') + ".zip",
        std::string(1 << 20, 'a'),
        o + "/\xff\xfe.zip",
        (tmp / "outside.zip").string(),
    };
    // The kept hostile payloads, each after the outbox's path and "/".
    for (const auto& entry : fs::directory_iterator(testing::fixturePath("hostile/correction-jobs")))
        payloads.push_back(o + "/" + testing::readFile(entry.path()));
    auto sender = make();
    // run() passes exceptions on, so this also shows that none of the payloads makes send() throw;
    // a throw would leave the job to be tried again.
    for (const auto& payload : payloads) run(sender->send(payload));
    EXPECT_TRUE(uploads.empty());
    // The files named by the payloads must still be there afterwards, since a successful sending
    // deletes its zip.
    EXPECT_EQ(files::read(tmp / "outside.zip"), "secret");
    EXPECT_TRUE(fs::exists(outbox / "sub" / "inner.zip"));
    EXPECT_TRUE(fs::is_symlink(outbox / "link.zip"));
    auto lines = heldLog();
    // One line for a payload, so none is dropped without a trace.
    ASSERT_EQ(lines.size(), payloads.size());
    for (const auto& line : lines) {
        EXPECT_THAT(line, ::testing::StartsWith("Session for correction dropped: "));
        // A payload may hold line breaks of its own, and they must not split its entry into
        // several lines of the log.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// The last session is worked out from the paths alone, as no folder is created here. The log is
// passed over because it does not lie in a session's folder.
TEST_F(SessionForCorrectionTest, TheLastSessionIsTheFolderOfAHandedOverFile) {
    lastFiles = {tmp / "Logs" / "2026-03-01 1030 Sunday.log", session / "2026-03-01 1030 Sunday en.cantavo.json"};
    EXPECT_EQ(make()->lastSession(), session);
    // Both folders are in Documents, but "Sunday" has no date and time in front, and "10:30" has a
    // colon where the stamp is written 1030.
    lastFiles = {documents / "Sunday" / "x.cantavo.json", documents / "2026-03-01 10:30 Sunday" / "y.json"};
    EXPECT_FALSE(make()->lastSession());
}

}  // namespace
}  // namespace cantavo
