// Ending a session: stop when none runs, the recording's report and its failure, the sound
// summary of an Audio Input session only, sending for correction as this computer chose, the
// subtitle companion's source, each ending settling its own lines, late translations reaching the
// subtitles, and a pipeline that never drains.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/AudioRecording.h"
#include "audio/MediaPlayer.h"
#include "session/OutsideReaders.h"
#include "support/InstantTranslation.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using testing::CountingCrashWatch;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::readWithPythonSrt;
using testing::says;
using testing::spoken;
using ::testing::SizeIs;

// A translator that holds every line until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};
class GatedTranslation : public testing::InstantTranslation {
public:
    explicit GatedTranslation(std::shared_ptr<Gate> gate) : InstantTranslation(true), gate_(std::move(gate)) {}
    CaptionResult translate(const std::string& text, SourceLanguage from, TargetLanguage to, double at) override {
        std::unique_lock lock(gate_->mutex);
        gate_->opened.wait(lock, [this] { return gate_->open; });
        return InstantTranslation::translate(text, from, to, at);
    }

private:
    std::shared_ptr<Gate> gate_;
};

std::vector<std::string> contents(const fs::path& srt) {
    std::vector<std::string> texts;
    for (const auto& cue : readWithPythonSrt(srt)) texts.push_back(cue.content);
    return texts;
}

TEST(SessionStopTest, StopWithNoSessionTakesDownWhatRunsAndEndsNothing) {
    ControllerRig rig;
    auto watch = std::make_shared<CountingCrashWatch>();
    rig.services.crashWatch = watch;
    auto& c = rig.make();
    rig.worship->on = true;
    c.stop();
    rig.executor.runUntilIdle();
    EXPECT_EQ(watch->disarms, 1);
    EXPECT_EQ(rig.worship->stops, 1);
    EXPECT_FALSE(c.isRunning());
    EXPECT_FALSE(c.isMonitoring().get());
    EXPECT_EQ(ControllerProbe::endings(c), 0u);
    EXPECT_THAT(rig.logStarting("Sound"), IsEmpty());
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    rig.executor.runUntilIdle();
    EXPECT_TRUE(waited.isDone());
}

TEST(SessionStopTest, TheRecordingIsReportedInWholeMinutesAndSeconds) {
    ControllerRig rig;
    auto& c = rig.make();
    auto recording = std::make_shared<AudioRecording>(rig.executor.date(), "Audio Input", rig.temp / "Rec",
                                                      RecordingFormat::speech(), 1'000'000'000);
    recording->append(std::vector<float>(static_cast<std::size_t>(125.9 * 16000), 0.01f));
    ControllerProbe::setRecording(c, recording);
    ControllerProbe::finishRecording(c);
    const std::string name = recording->url().filename().string();
    EXPECT_TRUE(rig.logHas("Recorded 2 min 5 s, 32-bit float mono 16000 Hz, to " + name));
    EXPECT_EQ(c.savedRecordingURL().get(), std::optional<fs::path>(recording->url()));
    EXPECT_FALSE(ControllerProbe::hasRecording(c));
}

TEST(SessionStopTest, ARecordingInThreePartsNamesTheLastPart) {
    ControllerRig rig;
    auto& c = rig.make();
    // Parts of 64,000 bytes of samples: 16,000 frames, 1 s each.
    auto recording = std::make_shared<AudioRecording>(rig.executor.date(), "Audio Input", rig.temp / "Rec",
                                                      RecordingFormat::speech(), 64'044);
    for (int i = 0; i < 25; ++i) recording->append(std::vector<float>(1600, 0.01f));
    ControllerProbe::setRecording(c, recording);
    ControllerProbe::finishRecording(c);
    const auto files = ControllerProbe::savedFiles(c);
    ASSERT_TRUE(files);
    ASSERT_THAT(*files, SizeIs(3));
    const auto line = rig.logStarting("Recorded ");
    ASSERT_THAT(line, SizeIs(1));
    EXPECT_THAT(line[0], ::testing::EndsWith(" (3 parts, up to " + (*files)[2].filename().string() + ")"));
    EXPECT_THAT((*files)[2].filename().string(), ::testing::EndsWith(" part 3.wav"));
    EXPECT_EQ(c.savedRecordingURL().get(), std::optional<fs::path>((*files)[0]));
}

// A recording whose folder goes away while it runs (a drive unplugged): the part it must begin next
// cannot be made, and finishing it reports the failed write.
TEST(SessionStopTest, ARecordingThatFailedIsReportedAndTheLastGoodOneKept) {
    ControllerRig rig;
    auto& c = rig.make();
    auto good = std::make_shared<AudioRecording>(rig.executor.date(), "Audio Input", rig.temp / "Good",
                                                 RecordingFormat::speech(), 1'000'000'000);
    good->append(std::vector<float>(16000, 0.01f));
    ControllerProbe::setRecording(c, good);
    ControllerProbe::finishRecording(c);
    ASSERT_EQ(c.savedRecordingURL().get(), std::optional<fs::path>(good->url()));

    // Parts of 1 s: the second part would be made after the folder is gone.
    auto failing = std::make_shared<AudioRecording>(rig.executor.date(), "Audio Input", rig.temp / "Failing",
                                                    RecordingFormat::speech(), 64'044);
    failing->append(std::vector<float>(8000, 0.01f));
    failing->files();  // written so far
    fs::remove_all(rig.temp / "Failing");
    failing->append(std::vector<float>(16000, 0.01f));
    ControllerProbe::setRecording(c, failing);
    ControllerProbe::finishRecording(c);

    const std::string name = failing->url().filename().string();
    EXPECT_EQ(c.statusMessage().get(), "The recording could not be written; " + name + " may be incomplete");
    EXPECT_TRUE(rig.logHas("Recording failed: " + failing->url().string()));
    EXPECT_THAT(rig.logStarting("Recorded "), SizeIs(1));  // only the good one
    EXPECT_FALSE(ControllerProbe::hasRecording(c));
    EXPECT_EQ(c.savedRecordingURL().get(), std::optional<fs::path>(good->url()));
    ASSERT_TRUE(ControllerProbe::savedFiles(c));
    EXPECT_THAT(*ControllerProbe::savedFiles(c), ElementsAre(good->url()));
}

// A player that plays at once and stays where it is.
class StillPlayer : public MediaPlayback {
public:
    explicit StillPlayer(fs::path file) : file_(std::move(file)) {}
    std::optional<fs::path> file() const override { return file_; }
    PlaybackRange range() const override { return {}; }
    double position() const override { return 0; }
    bool isPlaying() const override { return playing_; }
    bool isFinished() const override { return false; }
    void load(const fs::path&, const PlaybackRange&) override {}
    void play() override { playing_ = true; }
    void pause() override { playing_ = false; }

private:
    fs::path file_;
    bool playing_ = false;
};

// The sound check keeps what an Audio Input session measured until the next one begins; a web
// video or media file session that stops after it writes no sound lines and no sound record.
TEST(SessionStopTest, OnlyAnAudioInputSessionWritesItsSoundSummary) {
    ControllerRig rig;
    rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
    // A short file for the media session to open.
    const fs::path media = [&] {
        AudioRecording file(rig.executor.date(), "Hymn", rig.temp / "Media", RecordingFormat::speech(), 1'000'000);
        file.append(std::vector<float>(32000, 0.0f));
        file.finish();
        return file.url();
    }();
    rig.adjust = [media](CantavoViewModel::Context& context) {
        context.mediaPlayer = std::make_shared<StillPlayer>(media);
    };
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    rig.speak(61);  // one whole minute measured
    c.stop();
    EXPECT_THAT(rig.logStarting("Sound summary: "), SizeIs(1));
    EXPECT_THAT(rig.logStarting("Sound: listened to Input 1; loudest per input: In 1 "), SizeIs(1));
    ASSERT_TRUE(c.sessionMetrics().sound);
    EXPECT_EQ(c.sessionMetrics().sound->minutes, 1);

    struct Case {
        const char* name;
        InputMode mode;
    };
    for (const Case& k : {Case{"web video", InputMode::youtube}, Case{"media file", InputMode::mediaFile}}) {
        SCOPED_TRACE(k.name);
        c.setInputMode(k.mode);
        c.setYoutubeURLString("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        c.setMediaFileURL(media);
        c.start(true);
        ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
        rig.executor.advance(Seconds(1));
        c.stop();
        EXPECT_THAT(rig.logStarting("Sound summary: "), SizeIs(1));
        EXPECT_THAT(rig.logStarting("Sound: listened to "), SizeIs(1));
        EXPECT_EQ(c.sessionMetrics().sound, std::nullopt);
    }
}

// This computer's choices about sending sessions, which the operator may change while a session
// runs.
class ChangingSendChoices : public controller::SendChoices {
public:
    bool autoSends(InputMode, bool) const override { return true; }
    bool autoSendDeclined() const override { return declined; }
    bool declined = false;
};

// A session to be sent for correction when it stops is not sent once the operator has declined
// sending sessions on their own; otherwise it goes with the recording made for it.
TEST(SessionStopTest, ADeclinedAutomaticSendingKeepsTheSessionAtHome) {
    struct Sent {
        fs::path folder;
        std::vector<fs::path> recorded;
    };
    for (bool declined : {false, true}) {
        SCOPED_TRACE(declined ? "declined" : "not declined");
        ControllerRig::Options options;
        options.voice = spoken(1);
        options.utterances = {says("The Lord is my shepherd.")};
        ControllerRig rig(std::move(options));
        auto choices = std::make_shared<ChangingSendChoices>();
        rig.services.sendChoices = choices;
        rig.settings->setBool("saveSubtitles", true);
        std::vector<Sent> sent;
        rig.adjust = [&sent](CantavoViewModel::Context& context) {
            context.sessionEnvironment.sendForCorrection = [&sent](fs::path folder, std::vector<fs::path> recorded,
                                                                   bool) -> Task<void> {
                sent.push_back({std::move(folder), std::move(recorded)});
                co_return;
            };
        };
        auto& c = rig.make();
        rig.loadEngines();
        c.setSourceLanguage(SourceLanguage::english);
        c.start(true);
        ASSERT_TRUE(c.isRunning());
        ASSERT_TRUE(c.sendsForCorrection().get());
        const auto recording = ControllerProbe::recording(c);
        ASSERT_TRUE(recording);  // made only so that the session can be sent
        rig.speak(1.6);
        rig.idle();
        choices->declined = declined;
        c.stop();
        EXPECT_FALSE(c.sendsForCorrection().get());
        auto waited = spawn(rig.executor, c.waitForEndingSessions());
        rig.idle();
        ASSERT_TRUE(waited.isDone());
        ASSERT_THAT(rig.subtitleFiles(), SizeIs(1));
        if (declined) {
            EXPECT_THAT(sent, IsEmpty());
        } else {
            ASSERT_THAT(sent, SizeIs(1));
            EXPECT_EQ(sent[0].folder, rig.subtitleFiles()[0].parent_path());
            EXPECT_THAT(sent[0].recorded, ElementsAre(recording->url()));
        }
    }
}

// The subtitle companion names the source of the session: a web video or media file input with
// nothing loaded counts as Audio Input, and a media file's length only when the player knows a
// finite one.
TEST(SessionStopTest, TheCompanionNamesWhatWasLoadedAndAKnownLength) {
    struct Case {
        const char* name;
        InputMode mode;
        bool loaded;
        std::optional<double> length;  // what the player reports
        std::string kind;
        std::optional<double> duration;
    };
    const double infinite = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"web video, none loaded", InputMode::youtube, false, std::nullopt, "audioInput", std::nullopt},
        {"web video loaded", InputMode::youtube, true, std::nullopt, "youtube", std::nullopt},
        {"media file, none loaded", InputMode::mediaFile, false, 95.5, "audioInput", std::nullopt},
        {"media file of known length", InputMode::mediaFile, true, 95.5, "mediaFile", 95.5},
        {"media file, no current item", InputMode::mediaFile, true, std::nullopt, "mediaFile", std::nullopt},
        {"media file of indefinite length", InputMode::mediaFile, true, infinite, "mediaFile", std::nullopt},
        {"media file of a length that is no number", InputMode::mediaFile, true, nan, "mediaFile", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ControllerRig rig;
        rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
        rig.adjust = [&k](CantavoViewModel::Context& context) {
            context.mediaDuration = [length = k.length] { return length; };
        };
        auto& c = rig.make();
        rig.loadEngines();
        c.setInputMode(k.mode);
        c.setStartTimeText("1:30");
        if (k.loaded && k.mode == InputMode::youtube) {
            c.setYoutubeURLString("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
            c.start(true);
            ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
            c.stop();
        }
        if (k.loaded && k.mode == InputMode::mediaFile) ControllerProbe::setLoadedMedia(c, rig.temp / "Psalm 23.mp3");
        ControllerProbe::setActiveRange(c, PlaybackRange{90, std::nullopt});
        const SubtitleCompanion::Session companion = ControllerProbe::companion(c);
        EXPECT_EQ(companion.source.kind, k.kind);
        EXPECT_EQ(companion.source.duration, k.duration);
        EXPECT_EQ(companion.source.videoID.has_value(), k.kind == "youtube");
        EXPECT_EQ(companion.source.url.has_value(), k.kind == "youtube");
        EXPECT_EQ(companion.source.fileName,
                  k.kind == "mediaFile" ? std::optional<std::string>("Psalm 23.mp3") : std::nullopt);
        ASSERT_TRUE(companion.range);  // the played range, whether or not anything was loaded
        EXPECT_EQ(companion.range->start, 90);
    }
}

// Opens the gate when it goes, so that the pipeline drains before the rig ends.
struct OpensAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpensAtEnd() { gate->release(); }
};

// A rig whose translations wait at a gate, with saving subtitles on and an English sermon.
struct GatedRig {
    explicit GatedRig(std::vector<testing::ScriptedUtterance> rows)
        : rig([&] {
              ControllerRig::Options options;
              options.voice = spoken(static_cast<int>(rows.size()));
              options.utterances = std::move(rows);
              options.stage = std::make_unique<GatedTranslation>(gate);
              return options;
          }()) {
        rig.settings->setBool("saveSubtitles", true);
        rig.make();
        gate->release();  // for the warm-up
        rig.loadEngines();
        std::lock_guard lock(gate->mutex);
        gate->open = false;
        rig.controller->setSourceLanguage(SourceLanguage::english);
    }
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ControllerRig rig;
    OpensAtEnd opens{gate};
};

TEST(SessionStopTest, StopThenStartAtOnceGivesEachSubtitleFileItsOwnLines) {
    // The recognizer answers one row per utterance it opens; the stop's flush opens one more.
    GatedRig gated({says("First sermon line."), says("Second sermon line."), says("Second sermon line.")});
    auto& rig = gated.rig;
    auto& c = *rig.controller;
    c.start(true);
    rig.speak(1.6);
    rig.recognized();
    ASSERT_THAT(c.segments(), SizeIs(1));
    // Its translation is still on its way when the session stops and the next one starts.
    c.stop();
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    EXPECT_THAT(c.segments(), IsEmpty());
    rig.speak(1.6);
    rig.recognized();
    ASSERT_THAT(c.segments(), SizeIs(1));
    gated.gate->release();
    rig.idle();
    c.stop();
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    rig.idle();
    ASSERT_TRUE(waited.isDone());
    const auto files = rig.subtitleFiles();
    ASSERT_THAT(files, SizeIs(2));
    EXPECT_THAT(
        (std::vector{contents(files[0]), contents(files[1])}),
        ::testing::UnorderedElementsAre(ElementsAre("ko: First sermon line."), ElementsAre("ko: Second sermon line.")));
}

// The next start's cleanup keeps the recording of a session still ending: its ending may still
// send it.
TEST(SessionStopTest, TheCleanupAtStartKeepsTheRecordingOfASessionStillEnding) {
    GatedRig gated({says("The Lord is my shepherd.")});
    auto& rig = gated.rig;
    auto& c = *rig.controller;
    rig.settings->setBool("recordAudio", true);
    c.setRecordAudio(true);
    c.start(true);
    rig.speak(1.6);
    rig.recognized();
    c.stop();
    const auto recorded = ControllerProbe::savedFiles(c);
    ASSERT_TRUE(recorded);
    ASSERT_THAT(*recorded, SizeIs(1));
    c.start(true);
    ASSERT_THAT(rig.disk->kept, SizeIs(2));
    EXPECT_TRUE(rig.disk->kept[0].empty());
    EXPECT_TRUE(rig.disk->kept[1].contains((*recorded)[0]));
    EXPECT_TRUE(std::filesystem::exists((*recorded)[0]));
}

// The uploader's stand-in, with recordings of sessions queued for correction.
class QueuedRecordings : public controller::LogUploader {
public:
    QueuedRecordings(std::shared_ptr<controller::LogUploader> inner, std::set<fs::path> queued)
        : inner_(std::move(inner)), queued_(std::move(queued)) {}
    void sessionStarted(const std::optional<fs::path>& log, Date at, const fs::path& folder) override {
        inner_->sessionStarted(log, at, folder);
    }
    Session::Environment::Uploader uploader() override { return inner_->uploader(); }
    std::set<fs::path> queuedRecordings() const override { return queued_; }

private:
    std::shared_ptr<controller::LogUploader> inner_;
    std::set<fs::path> queued_;
};

// The end's cleanup keeps what the start's keeps: on a disk short of space, the recording the
// ending is about to pack for correction would otherwise be the first to go.
TEST(SessionStopTest, TheCleanupAtTheEndKeepsItsOwnRecordingAndTheQueuedOnes) {
    ControllerRig rig([] {
        ControllerRig::Options options;
        options.voice = spoken(1);
        options.utterances = {says("The Lord is my shepherd.")};
        return options;
    }());
    const fs::path queued = rig.temp / "Documents" / "2026-01-04 1000 Audio Input" / "Audio Input.wav";
    rig.services.uploader = std::make_shared<QueuedRecordings>(rig.services.uploader, std::set<fs::path>{queued});
    rig.settings->setBool("saveSubtitles", true);
    rig.settings->setBool("recordAudio", true);
    auto& c = rig.make();
    rig.loadEngines();
    c.setRecordAudio(true);
    c.start(true);
    rig.speak(1.6);
    rig.recognized();
    c.stop();
    const auto recorded = ControllerProbe::savedFiles(c);
    ASSERT_TRUE(recorded);
    ASSERT_THAT(*recorded, SizeIs(1));
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    rig.idle();
    ASSERT_TRUE(waited.isDone());
    ASSERT_THAT(rig.disk->runs, SizeIs(1));
    EXPECT_EQ(rig.disk->runs[0].recordings, (std::set<fs::path>{(*recorded)[0], queued}));
    EXPECT_THAT(rig.disk->runs[0].logs, IsEmpty());
}

TEST(SessionStopTest, TranslationsTwoSecondsLateReachTheSubtitles) {
    GatedRig gated({says("The Lord is my shepherd.")});
    auto& rig = gated.rig;
    auto& c = *rig.controller;
    c.start(true);
    rig.speak(1.6);
    rig.recognized();
    ASSERT_THAT(c.segments(), SizeIs(1));
    c.stop();
    rig.executor.runReady();
    EXPECT_TRUE(rig.subtitleFiles().empty());
    EXPECT_EQ(ControllerProbe::endings(c), 1u);
    gated.gate->release();
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    rig.idle();
    ASSERT_TRUE(waited.isDone());
    const auto files = rig.subtitleFiles();
    ASSERT_THAT(files, SizeIs(1));
    EXPECT_THAT(contents(files[0]), ElementsAre("ko: The Lord is my shepherd."));
}

// A pipeline that never drains does not hold the ending: 30 s after Stop it goes on with the lines
// translated by then, and the translation that comes later still reaches the screen.
TEST(SessionStopTest, APipelineThatNeverDrainsEndsTheSessionAfterThirtySeconds) {
    // The recognizer answers one row per utterance it opens; the stop's flush opens one more.
    GatedRig gated(
        {says("Grace and peace to you."), says("The Lord is my shepherd."), says("The Lord is my shepherd.")});
    auto& rig = gated.rig;
    auto& c = *rig.controller;
    c.start(true);
    gated.gate->release();
    rig.speak(1.6);
    rig.idle();
    ASSERT_THAT(c.segments(), SizeIs(1));
    ASSERT_TRUE(c.segments()[0].translation.isDone());
    {
        std::lock_guard lock(gated.gate->mutex);
        gated.gate->open = false;
    }
    rig.speak(1.6);
    rig.recognized();
    ASSERT_THAT(c.segments(), SizeIs(2));
    c.stop();
    rig.executor.advanceWhileHeld(Seconds(29.9));
    EXPECT_TRUE(rig.subtitleFiles().empty());
    EXPECT_EQ(ControllerProbe::endings(c), 1u);

    rig.executor.advanceWhileHeld(Seconds(0.1));
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    while (!waited.isDone()) {
        rig.executor.runReady();
        std::this_thread::yield();
    }
    const auto files = rig.subtitleFiles();
    ASSERT_THAT(files, SizeIs(1));
    EXPECT_THAT(contents(files[0]), ElementsAre("ko: Grace and peace to you."));

    gated.gate->release();
    rig.idle();
    ASSERT_THAT(c.segments(), SizeIs(2));
    EXPECT_EQ(c.segments()[1].translation, TranscriptSegment::Translation::done("ko: The Lord is my shepherd."));
}

}  // namespace
}  // namespace cantavo
