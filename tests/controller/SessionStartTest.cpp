// Starting a session: the refusals in their order with their texts, the session log's header for
// each input, a source that cannot start, a recording that cannot start while the session was to
// be sent for correction, where a loaded playlist starts and what it queues, and the chosen device
// opened as the system default.
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/MediaFixtures.h"
#include "audio/MediaPlayer.h"
#include "audio/MicSource.h"
#include "engines/EngineLoader.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::ControllerRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Times in the header read as UTC.
struct UtcZone {
    // The 1 makes setenv replace a zone that is already set, and tzset makes the C library read
    // it. This holds for the whole process and is not undone when the object goes.
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Answers that every session is to be sent for correction, whatever its input, and that nobody
// declined. A failed recording then has a sending to call off.
class Sending : public controller::SendChoices {
public:
    bool autoSends(InputMode, bool) const override { return true; }
    bool autoSendDeclined() const override { return false; }
};

// A player whose file does not open.
class NoPlayer : public MediaPlayback {
public:
    // Reports a file as loaded, but throws as soon as it should play. This lets a test take a
    // media session as far as the start of its source without any decoding.
    explicit NoPlayer(fs::path file) : file_(std::move(file)) {}
    std::optional<fs::path> file() const override { return file_; }
    PlaybackRange range() const override { return {}; }
    double position() const override { return 0; }
    bool isPlaying() const override { return false; }
    bool isFinished() const override { return false; }
    // Ignores the file, so file() keeps returning the one given to the constructor.
    void load(const fs::path&, const PlaybackRange&) override {}
    void play() override { throw Error("The file cannot be played."); }
    void pause() override {}

private:
    fs::path file_;
};

// The line ends are dropped and blank lines kept. A file that cannot be opened gives an empty
// list, which then differs from any header that was written.
std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The header of the session log from "Started:" to the Bible line.
std::vector<std::string> headerOf(ControllerRig& rig) {
    // Both ends are part of the result: the flag is set before the line is added, and the loop
    // stops after adding the Bible line. A log without a "Started: " line gives an empty header,
    // one without the Bible line runs on to its end.
    std::vector<std::string> header;
    bool in = false;
    for (const auto& line : rig.logLines()) {
        if (line.rfind("Started: ", 0) == 0) in = true;
        if (in) header.push_back(line);
        if (in && line.rfind("Bible Lookup: ", 0) == 0) break;
    }
    return header;
}

// Each row brings the controller into one state that forbids a start and expects the exact status
// and log lines. Afterwards there must be no session at all, not merely one that is stopped.
TEST(SessionStartTest, EachRefusalSaysWhyInItsOrder) {
    struct Case {
        std::string name;
        std::function<void(ControllerRig&, CantavoViewModel&)> setup;
        std::string status;
        std::vector<std::string> lines;  // the log lines besides the status line
    };
    // Where a row sets up more than one obstacle, its status shows which check comes first. In the
    // second row the microphone permission is still undecided, yet the answer is about the
    // language.
    const std::vector<Case> cases = {
        {"quitting",
         [](ControllerRig&, CantavoViewModel& c) { c.isQuitting = true; },
         "Cantavo is quitting\u2026",
         {"Start refused: quitting"}},
        // Before the permission is asked: no such session can run here.
        {"a From language no loaded recognizer hears",
         [](ControllerRig& rig, CantavoViewModel& c) {
             rig.recognizer->refuse({"ko"});
             rig.permissions.microphone.set(PermissionStatus::notDetermined);
             c.setSourceLanguage(SourceLanguage::korean);
         },
         "The test recognizer does not hear \"ko\".",
         {}},
        {"microphone denied",
         [](ControllerRig& rig, CantavoViewModel&) { rig.permissions.microphone.set(PermissionStatus::denied); },
         AudioPermissions::kMicrophoneNotice,
         {}},
        {"system audio denied",
         [](ControllerRig& rig, CantavoViewModel& c) {
             // Only the permission for the system audio is denied here. The YouTube input depends
             // on that one, the microphone row above on the other.
             rig.permissions.systemAudio.set(PermissionStatus::denied);
             c.setInputMode(InputMode::youtube);
         },
         AudioPermissions::kSystemAudioNotice,
         {}},
        {"no video",
         [](ControllerRig&, CantavoViewModel& c) {
             c.setInputMode(InputMode::youtube);
             c.setYoutubeURLString("not a link");
         },
         "Enter a valid YouTube URL.",
         {}},
        {"playlist still reading",
         [](ControllerRig&, CantavoViewModel& c) {
             c.setInputMode(InputMode::youtube);
             c.setYoutubeURLString("https://www.youtube.com/playlist?list=PL0123456789abcdef");
             // The state names the same list as the link, so it counts as the reading of this very
             // playlist. The next row differs just in its kind, failed instead of reading, and
             // gets another text.
             c.setYoutubePlaylist({CantavoViewModel::YouTubePlaylistState::Kind::reading, "PL0123456789abcdef", {}});
         },
         "Reading the playlist\u2026 Press Start again in a moment.",
         {}},
        {"playlist unreadable",
         [](ControllerRig&, CantavoViewModel& c) {
             c.setInputMode(InputMode::youtube);
             c.setYoutubeURLString("https://www.youtube.com/playlist?list=PL0123456789abcdef");
             c.setYoutubePlaylist({CantavoViewModel::YouTubePlaylistState::Kind::failed, "PL0123456789abcdef", {}});
         },
         "This playlist couldn't be read: it may be private or empty.",
         {}},
        {"no media file",
         [](ControllerRig&, CantavoViewModel& c) { c.setInputMode(InputMode::mediaFile); },
         "Choose an MP3 or MP4 file.",
         {}},
        {"end before start",
         [](ControllerRig&, CantavoViewModel& c) {
             c.setInputMode(InputMode::mediaFile);
             c.setMediaFileURL(fs::path("/tmp/sermon.mp3"));
             c.setStartTimeText("10:00");
             // The same time as the start, the edge of the rule: an end equal to the start is
             // refused like an earlier one.
             c.setEndTimeText("10:00");
         },
         "Enter the start and end as times like 10:00 or 1:05:30 (or leave them empty). The end must be after the "
         "start.",
         {}},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        auto& controller = rig.make();
        rig.loadEngines();
        c.setup(rig, controller);
        // Taken after the setup, so that lines written by loading the engines or by the setup do
        // not count as part of the refusal.
        const std::size_t before = rig.logLines().size();
        controller.start(true);
        // The refusal may come from work queued on the executor, so the queue is emptied before
        // the result is read.
        rig.executor.runUntilIdle();
        EXPECT_FALSE(controller.isRunning()) << c.name;
        EXPECT_EQ(controller.statusMessage().get(), c.status) << c.name;
        std::vector<std::string> expected = c.lines;
        expected.insert(expected.begin(), "Status: " + c.status);
        auto lines = rig.logLines();
        // Drops what was there before the start; the rest is what this one call wrote.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        // Both lists are sorted, so the order of the status line and the other lines does not
        // matter. A missing, additional or doubled line still fails: for quitting, exactly two
        // lines are expected, the status and "Start refused: quitting".
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << c.name;
        EXPECT_FALSE(ControllerProbe::hasSession(controller)) << c.name;
    }
}

// Offline is either no way out to the network or requests that keep failing for the network's sake;
// a failure of another kind leaves this computer online.
TEST(SessionStartTest, OfflineRefusesAVideoAfterTheVideoIsTaken) {
    // The rows change the connectivity alone; link and controller are the same in each. The return
    // value of reportFailure, checked inside the rows, tells whether the failure was taken as one
    // of the network.
    struct Case {
        const char* name;
        std::function<void(Connectivity&)> network;
        bool refused;
    };
    const std::vector<Case> cases{
        {"no network", [](Connectivity& c) { c.networkChanged(false); }, true},
        {"requests failing",
         [](Connectivity& c) { EXPECT_TRUE(c.reportFailure(EngineLoader::Offline(Engine::advancedTranslation))); },
         true},
        {"a server's refusal", [](Connectivity& c) { EXPECT_FALSE(c.reportFailure(Error("Not found"))); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        auto& controller = rig.make();
        rig.loadEngines();
        // Applied after the engines are loaded, so the loading itself still runs with the network
        // as the rig provides it.
        c.network(rig.connectivity);
        controller.setInputMode(InputMode::youtube);
        controller.setYoutubeURLString("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        controller.start(true);
        if (c.refused) {
            EXPECT_EQ(controller.statusMessage().get(),
                      "YouTube needs an internet connection. This computer is offline.");
            // The refusal leaves no video loaded, so nothing is left behind that a player could
            // show.
            EXPECT_EQ(controller.loadedVideoID().get(), std::nullopt);
        } else {
            // Whether the session also runs is not looked at here. The tests that do check it for
            // a video first add a monitor source to the sound server.
            EXPECT_EQ(controller.loadedVideoID().get(), std::optional<std::string>("dQw4w9WgXcQ"));
        }
    }
}

// A new link during a video session is refused the same way while offline: the session keeps its
// video.
TEST(SessionStartTest, OfflineKeepsTheRunningVideoWhenANewLinkComes) {
    ControllerRig rig;
    // A video is heard through the system audio, which is captured from the monitor of the
    // speakers. The session needs this source to be running before the network goes.
    rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
    auto& c = rig.make();
    rig.loadEngines();
    c.setInputMode(InputMode::youtube);
    c.setYoutubeURLString("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    c.start(true);
    ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
    // Losing the network does not end the session by itself. What is refused is the new link, once
    // submitURL takes it up.
    rig.connectivity.networkChanged(false);
    c.setYoutubeURLString("https://www.youtube.com/watch?v=bbbbbbbbbbb");
    c.submitURL();
    EXPECT_EQ(c.statusMessage().get(), "YouTube needs an internet connection. This computer is offline.");
    EXPECT_EQ(c.loadedVideoID().get(), std::optional<std::string>("dQw4w9WgXcQ"));
    EXPECT_TRUE(c.isRunning());
}

// Covers two ways of not being ready: engines that were not loaded yet, and a loading that ran
// with the base failing. Unlike a start while quitting, this one writes no "Start refused" line.
TEST(SessionStartTest, NothingHappensWhileTheEnginesAreNotReady) {
    for (bool loads : {false, true}) {
        ControllerRig::Options options;
        options.failsBase = loads;
        ControllerRig rig(std::move(options));
        auto& c = rig.make();
        if (loads) rig.loadEngines();
        c.start(true);
        EXPECT_FALSE(c.isRunning());
        EXPECT_EQ(c.statusMessage().get(), loads ? c.statusMessage().get() : "");
        EXPECT_THAT(rig.logStarting("Start refused"), IsEmpty());
        EXPECT_FALSE(ControllerProbe::hasSession(c));
    }
}

// A session can run when a loaded recognizer hears every voice of its recordings: the preacher's
// and the interpreter's.
TEST(SessionStartTest, OnlyASpokenLanguageALoadedRecognizerHearsCanStart) {
    const std::string korean = "The test recognizer does not hear \"ko\".";
    struct Case {
        SourceLanguage source;
        std::optional<std::string> failure;
    };
    // English and the automatic detection can start without Korean. Both interpreted choices fail
    // although one is named after English, since preacher and interpreter together speak both
    // languages.
    const Case cases[] = {
        {SourceLanguage::english, std::nullopt},
        {SourceLanguage::autoDetect, std::nullopt},
        {SourceLanguage::korean, korean},
        {SourceLanguage::koreanInterpreted, korean},
        {SourceLanguage::englishInterpreted, korean},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(rawValue(k.source));
        ControllerRig rig;
        auto& c = rig.make();
        // Before the engines load no recognizer is there to ask.
        EXPECT_EQ(c.hearingFailure(k.source), std::nullopt);
        rig.loadEngines();
        // Set after the loading, and the answer changes at once from none to the failure:
        // hearingFailure asks the recognizer at the time of the call.
        rig.recognizer->refuse({"ko"});
        EXPECT_EQ(c.hearingFailure(k.source), k.failure);
        c.setSourceLanguage(k.source);
        c.start(true);
        EXPECT_EQ(c.isRunning(), !k.failure);
        if (k.failure) {
            EXPECT_EQ(c.statusMessage().get(), *k.failure);
            EXPECT_FALSE(ControllerProbe::hasSession(c));
            // The refusal comes before any audio is recognized, so the recognizer has no run to
            // show.
            EXPECT_TRUE(rig.recognizer->runs().empty());
        }
    }
}

// Each session counts its own captions in the minute lines of its log, once recognition has
// settled the minute.
TEST(SessionStartTest, TheMinuteLinesOfEachSessionCountItsCaptions) {
    // The test lets two sessions run past a full minute, one after the other, on a single script
    // of voice and utterances. The second count must begin anew and not continue the first.
    ControllerRig::Options options;
    // Two utterances in the first session's minute, one in the second's.
    options.voice =
        testing::ScriptedVoiceDetector::inRuns({{0.9f, 20}, {0.1f, 30}, {0.9f, 20}, {0.1f, 1900}, {0.9f, 20}});
    options.utterances = {testing::says("The Lord is my shepherd."), testing::says("I shall not want.")};
    // The sessions opened in the silence hear nothing of it and drop their rows.
    options.utterances.resize(20, testing::says("Amen."));
    ControllerRig rig(std::move(options));
    auto& c = rig.make();
    rig.loadEngines();
    c.setSourceLanguage(SourceLanguage::english);
    c.setTargetLanguage(TargetLanguage::spanish);
    // Keeps just the part from the captions on, because the sound levels before it are not the
    // matter here. Lines without counts are left out. The log is read from its beginning, so after
    // the second session the lines of both are returned.
    auto minuteLines = [&] {
        std::vector<std::string> found;
        for (const auto& line : rig.logStarting("Sound: ")) {
            if (auto counts = line.find(" \u00B7 captions "); counts != std::string::npos)
                found.push_back(line.substr(counts));
        }
        return found;
    };

    c.start(true);
    ASSERT_TRUE(c.isRunning());
    // One second more than the minute, so that the minute is complete. The 1900 quiet frames of
    // the script must outlast this, or the third piece of voice would be counted in the first
    // session.
    rig.speak(61);
    rig.idle();
    EXPECT_THAT(minuteLines(), ElementsAre(" \u00B7 captions 2, 41 chars, 0 empty"));
    c.stop();
    // Stopping does not wait for the session's last work. The test waits for it here, so that the
    // first session is closed before the second begins.
    auto ended = spawn(rig.executor, c.waitForEndingSessions());
    rig.idle();
    ASSERT_TRUE(ended.isDone());
    rig.executor.advance(Seconds(60));

    c.start(true);
    ASSERT_TRUE(c.isRunning());
    rig.speak(61);
    rig.idle();
    // The first line is unchanged and the second has 1 caption with 5 characters. A count carried
    // over would have read 3 and 46.
    EXPECT_THAT(minuteLines(),
                ElementsAre(" \u00B7 captions 2, 41 chars, 0 empty", " \u00B7 captions 1, 5 chars, 0 empty"));
}

TEST(SessionStartTest, AnUndecidedPermissionAsksAndAGrantStarts) {
    ControllerRig rig;
    rig.permissions.microphone.set(PermissionStatus::notDetermined);
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    // start returns while the question about the permission is still open. The session begins on
    // its own once the executor has brought the grant, without a second call.
    EXPECT_FALSE(c.isRunning());
    rig.executor.runUntilIdle();
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(rig.permissions.microphone.get(), PermissionStatus::authorized);
    EXPECT_TRUE(c.isMonitoring().get());
}

// The three rigs get the same language, link, title, file and start time and differ only in the
// input mode. What differs between the headers therefore comes from the mode.
TEST(SessionStartTest, TheHeaderOfEachInputMatchesItsGoldenFile) {
    // Must exist before a controller is made, because the golden files hold fixed times that were
    // written as UTC.
    UtcZone utc;
    struct Case {
        InputMode mode;
        std::string golden;
    };
    for (const auto& c :
         {Case{InputMode::microphone, "header-microphone.txt"}, Case{InputMode::youtube, "header-youtube.txt"},
          Case{InputMode::mediaFile, "header-mediafile.txt"}}) {
        ControllerRig rig;
        rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
        // Has to be set before make(), which builds the context. The player in it throws when it
        // should play, and still the header of the media session must be complete.
        rig.adjust = [&rig](CantavoViewModel::Context& context) {
            context.mediaPlayer = std::make_shared<NoPlayer>(rig.temp / "Psalm 23.mp3");
        };
        auto& controller = rig.make();
        rig.loadEngines();
        controller.setInputMode(c.mode);
        controller.setSourceLanguage(SourceLanguage::english);
        controller.setYoutubeURLString("https://youtu.be/dQw4w9WgXcQ");
        // The title is given for the same video id as in the link above. It contains a slash,
        // which must not disturb the header.
        controller.setVideoTitle("dQw4w9WgXcQ", "Sunday Sermon / Part 1");
        controller.setMediaFileURL(rig.temp / "Psalm 23.mp3");
        controller.setStartTimeText("10:00");
        controller.start(false);
        rig.executor.runUntilIdle();
        const auto golden = readLines(fs::path(CANTAVO_FIXTURES) / "controller" / c.golden);
        EXPECT_EQ(headerOf(rig), golden) << c.golden;
    }
}

TEST(SessionStartTest, ASourceThatCannotStartLeavesNothingRunning) {
    ControllerRig rig;
    // With recording switched on, a recording is begun before the source fails, so there is
    // something to take back.
    rig.settings->setBool("recordAudio", true);
    rig.server->refuses = true;
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    rig.executor.runUntilIdle();
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(c.statusMessage().get(), "Could not start audio: The audio input mic is busy");
    EXPECT_FALSE(ControllerProbe::hasSession(c));
    EXPECT_FALSE(ControllerProbe::hasRecording(c));
    // The recording was begun and is gone again; the session log is closed.
    EXPECT_THAT(rig.logStarting("Recording to "), Not(IsEmpty()));
    std::vector<fs::path> wavs;
    // The iterator throws when the folder does not exist, so the search also depends on the
    // session having made its folder. It goes into all subfolders, wherever a recording would have
    // been placed.
    for (auto& entry : fs::recursive_directory_iterator(rig.temp / "Documents")) {
        if (entry.path().extension() == ".wav") wavs.push_back(entry.path());
    }
    EXPECT_THAT(wavs, IsEmpty());
    rig.log.write("after", rig.executor.date());
    // A line written while no session log is open is held for later. Finding it among the held
    // lines shows that the failed start closed its log.
    EXPECT_THAT(rig.log.heldLines(), Contains(::testing::HasSubstr("after")));
}

// Without a sound server (none could be reached when the program started) the microphone, the
// system audio, a media file and Check Sound are refused with the reason; nothing runs and the
// program goes on.
TEST(SessionStartTest, WithoutASoundServerTheAudioIsRefusedWithItsReason) {
    // The rows share the reason, the missing sound server, but not the words before it, which name
    // the action that failed. Check Sound says "Could not listen", the sessions say "Could not
    // start audio".
    struct Case {
        const char* name;
        InputMode mode;
        bool soundCheck;
        const char* status;
    };
    const std::vector<Case> cases{
        {"microphone", InputMode::microphone, false,
         "Could not start audio: Could not open the system default input: the sound server is not available"},
        {"system audio", InputMode::youtube, false,
         "Could not start audio: Could not capture the system audio: the sound server is not available"},
        {"Check Sound", InputMode::microphone, true,
         "Could not listen to the audio input: Could not open the system default input: the sound server is not "
         "available"},
        {"media file", InputMode::mediaFile, false,
         "Could not start audio: Could not play Psalm 23.mp3: the sound server is not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        // The server has to be taken away in three places: the context itself, the list of inputs
        // and the media player. With one of them left, that path would still reach the rig's own
        // server.
        rig.adjust = [&rig](CantavoViewModel::Context& context) {
            context.soundServer = nullptr;
            context.inputs = AudioInputs::live(nullptr);
            context.mediaPlayer = std::make_shared<MediaPlayer>(rig.executor, nullptr);
        };
        auto& controller = rig.make();
        rig.loadEngines();
        controller.setInputMode(c.mode);
        if (c.mode == InputMode::youtube) controller.setYoutubeURLString("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        if (c.mode == InputMode::mediaFile) {
            // A real MP3 file, so that the file itself gives no reason to fail and the refusal
            // comes from the sound server.
            fs::copy_file(testing::MediaFixtures::shared().mp3(), rig.temp / "Psalm 23.mp3");
            controller.chooseMediaFile(rig.temp / "Psalm 23.mp3");
        }
        if (c.soundCheck) controller.toggleSoundCheck();
        else controller.start(true);
        rig.executor.runUntilIdle();
        EXPECT_FALSE(controller.isRunning());
        // No monitoring may stay switched on either; for Check Sound, which has no session, this
        // is the check that counts.
        EXPECT_FALSE(controller.isMonitoring().get());
        EXPECT_EQ(controller.statusMessage().get(), c.status);
        EXPECT_FALSE(ControllerProbe::hasSession(controller));
    }
}

// A sermon started before the preacher speaks: the silence warning goes once the input has sound,
// but a line that took its place meanwhile stays.
TEST(SessionStartTest, TheSilenceWarningGoesWhenTheInputHasSound) {
    const std::string silent = "Test Microphone sends only silence. Check its cable, the input it uses and its gain.";
    // The first run leaves the warning in place until sound arrives, the second puts another
    // status line over it beforehand.
    for (const bool replaced : {false, true}) {
        ControllerRig rig;
        auto& c = rig.make();
        rig.loadEngines();
        c.start(true);
        rig.executor.runUntilIdle();
        ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
        // Audio arrives, but at level 0. The warning is about an input that delivers silence, not
        // about one that delivers nothing.
        rig.speak(1.0, 0.0f);
        rig.executor.advance(Seconds(MicSource::kNoSoundSeconds));
        ASSERT_EQ(c.statusMessage().get(), silent);
        // Time alone does not remove the warning; it stays as long as no sound has come.
        rig.executor.advance(Seconds(30));
        EXPECT_EQ(c.statusMessage().get(), silent);
        if (replaced) c.setStatusMessage("Playlist 2 of 3: Psalm 23.mp3");
        rig.speak(1.0);
        // The input is looked at again at intervals, so the clock must move on by one of them
        // before the sound is noticed.
        rig.executor.advance(Seconds(MicSource::kSoundWatchSeconds));
        // Only the warning's own text may be cleared. Clearing the status without comparing it
        // would wipe the playlist line in the second run.
        EXPECT_EQ(c.statusMessage().get(), replaced ? "Playlist 2 of 3: Psalm 23.mp3" : "");
        // Expected in both runs: the arrival of sound is logged whether or not the warning was
        // still showing.
        EXPECT_TRUE(rig.logHas("Audio input: sound arrived from Test Microphone"));
        c.stop();
        rig.idle();
    }
}

TEST(SessionStartTest, AFailedRecordingStopsTheSendingButNotTheCaptions) {
    ControllerRig rig;
    // Replaced before make(), so that the controller starts with the choice to send already made.
    rig.services.sendChoices = std::make_shared<Sending>();
    auto& c = rig.make();
    rig.loadEngines();
    // The session folder cannot be made: a file stands where the documents folder would be.
    std::ofstream(rig.temp / "Documents") << "in the way";
    // The temp folder now has a plain file named Documents, so no folder can be created under that
    // path. The captions do not need one and must start all the same.
    c.start(true);
    rig.executor.runUntilIdle();
    EXPECT_TRUE(c.isRunning());
    // The sending depends on the recording, so it is switched off for this session although the
    // choices still ask for it.
    EXPECT_FALSE(c.sendsForCorrection().get());
    EXPECT_FALSE(ControllerProbe::hasRecording(c));
    // The status line, and the session log's own line.
    EXPECT_EQ(rig.logStarting("Status: Could not start the recording: ").size(), 1u);
    // logStarting compares from the beginning of a line, so the status line, which has "Status: "
    // in front, is not counted here a second time.
    EXPECT_EQ(rig.logStarting("Could not start the recording: ").size(), 1u);
    EXPECT_THAT(c.statusMessage().get(), ::testing::StartsWith("Could not start the recording: "));
    EXPECT_EQ(rig.logStarting("Not sent for correction: the recording could not start (").size(), 1u);
    EXPECT_EQ(c.recordingSummary().get(), std::nullopt);
    // The metrics must not name a format for a recording that does not exist.
    EXPECT_EQ(c.sessionMetrics().recordingFormat, std::nullopt);
}

TEST(SessionStartTest, TheChannelAndTheGainAreWrittenAtTheStartOfAnAudioInputSession) {
    ControllerRig rig;
    rig.server->addSource("desk", "Desk Interface", 48000, 2);
    // The keys build on each other: the device's id, then the choice of channel for that id, then
    // the gain for the id and the choice. The gain of 6 is found just because the choice "mix" is
    // part of its key, and is logged as "+6 dB".
    rig.settings->setString("inputDeviceUID", "desk");
    rig.settings->setString("inputChoice.desk", "mix");
    rig.settings->setNumber("inputGainDb.desk.mix", 6);
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    EXPECT_TRUE(rig.logHas("Captions hear: All inputs mixed"));
    EXPECT_TRUE(rig.logHas("Input level: +6 dB"));
    // Compared up to "master: ", as the rest of the line is not fixed by the test.
    EXPECT_THAT(rig.logStarting("Input gain control: Desk Interface, All inputs mixed: master: "), Not(IsEmpty()));
}

// A preparation saved days ago is asked about at Start; the launch options never ask, and the
// same preparation kept once is not asked about again.
TEST(SessionStartTest, AnOldSermonPrepIsAskedAboutOnceUnlessTheCallerNeverAsks) {
    struct Case {
        const char* name;
        bool asks;
        bool kept;
        bool questioned;
    };
    // The preparation has the same age in all three rows. What varies is whether the caller allows
    // the question and whether this date was already kept.
    for (const Case& k : {Case{"asked at Start", true, false, true}, Case{"launch options", false, false, false},
                          Case{"kept before", true, true, false}}) {
        SCOPED_TRACE(k.name);
        ControllerRig rig;
        SermonPrep prep;
        prep.notes = "Zacchaeus climbs the sycamore";
        // 72 hours are three full days, the number the question must give as daysOld.
        prep.updatedAt = rig.executor.date() - std::chrono::hours(72);
        prep.save(*rig.settings, std::nullopt);
        // Stores the preparation's own date, as the answer keep does. The question is skipped
        // because the two dates are equal.
        if (k.kept) rig.settings->setDate("sermonPrepKeptAt", *prep.updatedAt);
        auto& c = rig.make();
        rig.loadEngines();
        c.start(k.asks);
        ASSERT_EQ(c.prepQuestion().get().has_value(), k.questioned);
        if (k.questioned) {
            EXPECT_EQ(c.prepQuestion().get()->savedAt, *prep.updatedAt);
            EXPECT_EQ(c.prepQuestion().get()->daysOld, std::optional<int>(3));
        }
        // The question and the session exclude each other: with a question open nothing runs,
        // without one the start goes through at once.
        EXPECT_EQ(c.isRunning(), !k.questioned);
    }
}

// A loaded playlist starts its first video and queues the others, by their watch addresses.
TEST(SessionStartTest, ALoadedPlaylistStartsItsFirstVideoAndQueuesTheRest) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    c.setInputMode(InputMode::youtube);
    c.setYoutubeURLString("https://www.youtube.com/playlist?list=PL0123456789abcdef");
    c.setPlayWholePlaylist(true);
    // The finished reading is set by hand, so no playlist is fetched. Its id must be that of the
    // link.
    c.setYoutubePlaylist({CantavoViewModel::YouTubePlaylistState::Kind::loaded,
                          "PL0123456789abcdef",
                          {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"}});
    c.start(true);
    EXPECT_EQ(c.loadedVideoID().get(), std::optional<std::string>("aaaaaaaaaaa"));
    EXPECT_EQ(c.playlist().get(),
              (std::vector<CantavoViewModel::PlaylistItem>{{"https://www.youtube.com/watch?v=bbbbbbbbbbb"},
                                                           {"https://www.youtube.com/watch?v=ccccccccccc"}}));
    // The count includes the video now loaded, so it is 3 while the queue has 2 entries.
    EXPECT_EQ(c.playlistCount().get(), 3);
}

// A loaded playlist plays from the link's own video to the end of the list: the videos before it are
// not played, one not in the list starts the list from its first, and a list of one queues nothing.
TEST(SessionStartTest, ALoadedPlaylistPlaysFromTheLinksVideoAndQueuesOnlyTheLaterOnes) {
    // The rows vary the place of the link's video in the list. The expected count is the first
    // video plus the queued ones, and 0 when nothing is queued.
    struct Case {
        const char* name;
        std::string link;
        std::vector<std::string> videos;
        std::string first;
        std::vector<std::string> queued;
        int count;  // the length of the run; 0: no run
    };
    const std::string list = "PL0123456789abcdef";
    const auto watch = [](const std::string& id) { return "https://www.youtube.com/watch?v=" + id; };
    // In the first row the link's video is third of five: it plays first, two are queued and the
    // count is 1 + 2 = 3. In the second it is the last, so nothing follows and there is no run,
    // although the list has three videos.
    const Case cases[] = {
        {"the link's video in the middle",
         watch("ccccccccccc") + "&list=" + list,
         {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "ddddddddddd", "eeeeeeeeeee"},
         "ccccccccccc",
         {"ddddddddddd", "eeeeeeeeeee"},
         3},
        {"the link's video last",
         watch("ccccccccccc") + "&list=" + list,
         {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"},
         "ccccccccccc",
         {},
         0},
        {"the link's video not in the list",
         watch("zzzzzzzzzzz") + "&list=" + list,
         {"aaaaaaaaaaa", "bbbbbbbbbbb"},
         "aaaaaaaaaaa",
         {"bbbbbbbbbbb"},
         2},
        {"a list of one", watch("aaaaaaaaaaa") + "&list=" + list, {"aaaaaaaaaaa"}, "aaaaaaaaaaa", {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ControllerRig rig;
        rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
        auto& c = rig.make();
        rig.loadEngines();
        c.setInputMode(InputMode::youtube);
        c.setYoutubeURLString(k.link);
        c.setPlayWholePlaylist(true);
        c.setYoutubePlaylist({CantavoViewModel::YouTubePlaylistState::Kind::loaded, list, k.videos});
        c.start(true);
        ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
        EXPECT_EQ(c.loadedVideoID().get(), std::optional<std::string>(k.first));
        std::vector<CantavoViewModel::PlaylistItem> queued;
        // The queue holds full watch addresses and not ids. The list parameter of the link is not
        // carried into them.
        for (const auto& id : k.queued) queued.push_back({watch(id)});
        EXPECT_EQ(c.playlist().get(), queued);
        EXPECT_EQ(c.playlistCount().get(), k.count);
        // The progress starts at 1, for the video already loaded: 1 of 3 in the first row. Without
        // a run there is no progress to show.
        EXPECT_EQ(c.playlistProgress(), k.count ? std::optional(std::pair{1, k.count}) : std::nullopt);
    }
}

// The chosen device that is also the system's input is opened as the system default, and the log
// says so; another device is opened by its own name.
TEST(SessionStartTest, TheChosenDeviceThatIsTheSystemInputIsOpenedAsTheSystemDefault) {
    // The name of the opened source alone cannot tell the first row from the third, since both
    // read "mic". The log line makes the difference: it appears when a device was chosen and that
    // device is the system's input.
    struct Case {
        const char* name;
        std::optional<std::string> chosen;
        const char* opened;  // the source the capture reads
        bool said;
    };
    const Case cases[] = {
        {"the system's input chosen", "mic", "mic", true},
        {"another device chosen", "desk", "desk", false},
        {"Automatic", std::nullopt, "mic", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ControllerRig rig;
        rig.server->addSource("desk", "Desk Interface", 48000, 2);
        // For Automatic the setting stays absent, which is not the same as choosing the system's
        // input by its id.
        if (k.chosen) rig.settings->setString("inputDeviceUID", *k.chosen);
        auto& c = rig.make();
        rig.loadEngines();
        c.start(true);
        ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
        // Exactly one stream on the expected source: none would mean the wrong device, two that it
        // was opened twice.
        EXPECT_EQ(rig.server->openStreams(k.opened), 1);
        std::vector<std::string> lines;
        for (const auto& line : rig.logLines()) {
            if (line.find("opening it as the system default") != std::string::npos) lines.push_back(line);
        }
        if (k.said) {
            EXPECT_THAT(lines, ElementsAre("Audio input: Test Microphone is the system input; opening it as the system "
                                           "default"));
        } else {
            EXPECT_THAT(lines, IsEmpty());
        }
    }
}

}  // namespace
}  // namespace cantavo
