#pragma once
// A session controller of the test's own: its settings in memory, its session log in a folder of
// the test, a scripted sound server with one microphone, scripted recognition behind the caption
// pipeline, a worship listener the test switches, a connectivity watch the test tells what the
// network does (online at first; its probe gets the answers in `probeAnswers`), the stand-in
// services and a fake clock.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioPermissions.h"
#include "audio/ScriptedSoundServer.h"
#include "checks/Connectivity.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EnhancedSpeechHealth.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/TranslationStage.h"
#include "support/ScriptedRecognizer.h"
#include "support/TempFolder.h"

namespace cantavo {

// Reaches the controller's private steps.
struct ControllerProbe {
    static void handle(CantavoViewModel& c, const PipelineEvent& event) { c.handle(event); }
    static std::uint64_t shownRun(const CantavoViewModel& c) { return c.shownRun_; }
    static void setRecording(CantavoViewModel& c, std::shared_ptr<AudioRecording> recording) {
        c.recording_.set(std::move(recording));
    }
    static void finishRecording(CantavoViewModel& c) { c.finishRecording(); }
    static std::vector<std::string> header(CantavoViewModel& c) { return c.sessionHeader(); }
    static void setRunning(CantavoViewModel& c, bool running) { c.isRunning_.set(running); }
    static std::optional<std::vector<std::filesystem::path>> savedFiles(const CantavoViewModel& c) {
        return c.savedRecordingFiles_.get();
    }
    static bool hasSession(const CantavoViewModel& c) { return c.session_ != nullptr; }
    static bool hasRecording(const CantavoViewModel& c) { return c.recording_.get() != nullptr; }
    static std::size_t endings(const CantavoViewModel& c) { return c.endingSessions_.size(); }
    // An assignment of the running flag, with what every assignment runs.
    static void assignRunning(CantavoViewModel& c, bool running) {
        c.isRunning_.set(running);
        c.runningChanged();
    }
    static void presentFromMismatch(CantavoViewModel& c, const FromLanguageCheck::Finding& finding, bool running) {
        c.presentFromMismatch(finding, running);
    }
    static void restartCaptions(CantavoViewModel& c, std::function<void()> change) { c.restartCaptions(change); }
    static CrashResume::State crashResumeState(const CantavoViewModel& c) { return c.crashResumeState(); }
    static std::shared_ptr<AudioSource> source(const CantavoViewModel& c) { return c.audioSource_.get(); }
    static std::shared_ptr<AudioRecording> recording(const CantavoViewModel& c) { return c.recording_.get(); }
    static bool checksSound(const CantavoViewModel& c) { return c.monitor_ != nullptr; }
    static bool waitsForUploads(const CantavoViewModel& c) { return c.playlistWaitsForUploads_; }
    static std::vector<std::string> playlistStarts(const CantavoViewModel& c) { return c.playlistStarts_.get(); }
    static void setPlaylistCount(CantavoViewModel& c, int count) { c.playlistCount_.set(count); }
    static void setSubtitleError(CantavoViewModel& c, std::optional<std::string> error) {
        c.subtitleError_.set(std::move(error));
    }
    static void setFromMismatch(CantavoViewModel& c, std::optional<FromLanguageCheck::Finding> finding) {
        c.fromMismatch_.set(std::move(finding));
    }
    static void setPrepQuestion(CantavoViewModel& c, std::optional<SermonPrepAge> question) {
        c.prepQuestion_.set(std::move(question));
    }
    static void setDiagnostics(CantavoViewModel& c, std::string text) { c.diagnosticsText_.set(std::move(text)); }
    static void setLoadedMedia(CantavoViewModel& c, std::optional<std::filesystem::path> file) {
        c.loadedMediaURL_.set(std::move(file));
    }
    static void setInputMode(CantavoViewModel& c, InputMode mode) { c.inputMode_.set(mode); }
    static void setActiveRange(CantavoViewModel& c, PlaybackRange range) { c.activeRange_.set(range); }
    static SubtitleCompanion::Session companion(CantavoViewModel& c) { return c.companionSession(); }
    static void setPartial(CantavoViewModel& c, std::string text) { c.partialText_.set(std::move(text)); }
    static void setBibleFiles(CantavoViewModel& c, std::vector<CantavoViewModel::BibleFile> files) {
        c.bibleFiles_.set(std::move(files));
    }
};

namespace testing {

// An utterance the recognizer hears as `text`.
inline ScriptedUtterance says(std::string text) {
    ScriptedUtterance utterance;
    utterance.text = std::move(text);
    return utterance;
}

// The voice detector's answers for `utterances` utterances, each 20 windows of speech followed by
// 30 of quiet.
inline std::vector<float> spoken(int utterances) {
    std::vector<ScriptedVoiceDetector::Run> runs;
    for (int i = 0; i < utterances; ++i) {
        runs.push_back({0.9f, 20});
        runs.push_back({0.1f, 30});
    }
    return ScriptedVoiceDetector::inRuns(runs);
}

// A worship listener the test turns on and off; it keeps what it was given.
class FakeWorship : public controller::WorshipListening {
public:
    // One start it was asked for.
    struct Start {
        std::shared_ptr<WorshipDecoding> decoder;
        std::optional<std::filesystem::path> folder;
        std::string engine;
        bool levels = false;
        float autoStart = 0;  // the gain's start of Auto at that moment
    };

    bool isOn() const override { return on; }
    void stop() override {
        on = false;
        ++stops;
    }
    bool hasPlan() const override { return plan; }
    void start(std::shared_ptr<WorshipDecoding> decoder, std::optional<std::filesystem::path> folder,
               std::string engine, bool levels) override {
        starts.push_back({std::move(decoder), std::move(folder), std::move(engine), levels, gain_.autoStart()});
        on = true;
    }
    std::vector<std::vector<std::string>> shownLyrics() const override { return {}; }
    std::shared_ptr<WorshipDecoding> standardDecoder() override { return standard; }
    bool isListening() const override { return listening.load(); }
    void yield(std::span<const float> chunk) override {
        std::lock_guard lock(mutex);
        sung.emplace_back(chunk.begin(), chunk.end());
    }
    void addLevel(std::span<const float> chunk, std::span<const float>) override {
        std::lock_guard lock(mutex);
        levels.emplace_back(chunk.begin(), chunk.end());
    }
    WorshipGain& gain() override { return gain_; }

    bool on = false;
    bool plan = false;
    int stops = 0;
    // What standardDecoder() gives: none, as on a computer without the standard engine's model.
    std::shared_ptr<WorshipDecoding> standard;
    std::vector<Start> starts;
    std::atomic<bool> listening{false};
    std::mutex mutex;
    std::vector<std::vector<float>> sung;
    std::vector<std::vector<float>> levels;

private:
    WorshipGain gain_{0, false};
};

// A crash watch that keeps the states it was armed with and counts its updates and disarms.
class CountingCrashWatch : public controller::CrashWatch {
public:
    void arm(CrashResume::State state) override { armed.push_back(std::move(state)); }
    void update(CrashResume::State) override { ++updates; }
    void disarm() override { ++disarms; }
    std::vector<CrashResume::State> armed;
    int updates = 0;
    int disarms = 0;
};

// A disk with room for any recording; it keeps what each cleanup was told to keep.
class RoomyDisk : public controller::FileCleanup {
public:
    struct Run {
        std::set<std::string> logs;
        std::set<std::filesystem::path> recordings;
    };
    void run(const std::set<std::string>& keepLogs, const std::set<std::filesystem::path>& keepRecordings,
             Date) override {
        runs.push_back({keepLogs, keepRecordings});
    }
    void cleanRecordings(const std::set<std::filesystem::path>& keep, Date) override { kept.push_back(keep); }
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path&) const override { return 100'000'000'000ULL; }
    std::vector<std::set<std::filesystem::path>> kept;  // by the recordings part alone
    std::vector<Run> runs;                              // by the whole cleanup
};

// A sound server that can refuse to open a capture, as a busy or broken device does.
class RefusingSoundServer : public ScriptedSoundServer {
public:
    std::unique_ptr<sound::RecordStream> record(const RecordSpec& spec, DataHandler data, EndHandler ended) override {
        if (refuses) throw sound::ServerError("The audio input " + spec.source + " is busy");
        return ScriptedSoundServer::record(spec, std::move(data), std::move(ended));
    }
    std::atomic<bool> refuses{false};
};

struct ControllerRig {
    struct Options {
        int memoryGB = 16;
        std::vector<ScriptedUtterance> utterances;
        std::vector<float> voice;                 // speech probabilities per 512-sample window
        std::unique_ptr<TranslationStage> stage;  // the translation stage (answers "<to>: <text>" as T1 by default)
        bool failsBase = false;                   // the base load fails with "No speech engine here"
        bool advancedLoads = false;               // the advanced engine loads in 5 s (else it cannot run here)
        Seconds baseDelay{0};                     // how long the base load takes
        bool scripture = false;                   // lines go through the Bible lookup, as in the application
    };

    explicit ControllerRig(Options options);
    ControllerRig() : ControllerRig(Options{}) {}
    ~ControllerRig();

    // Makes the controller (after the test has set what it reads at launch).
    CantavoViewModel& make();
    // Loads the engines as the main window does, to rest.
    void loadEngines();
    // Runs the main executor until the pipeline has done what was queued and its events are in.
    void idle();
    // Runs the main executor until recognition has done what was queued and its events are in
    // (translations may still wait).
    void recognized();
    // Hands `seconds` of the microphone's input (a level of 0.1) to the capture, in 100 ms buffers.
    void speak(double seconds, float level = 0.1f);
    // Every line written to the session logs and held so far, without time stamps, in order.
    std::vector<std::string> logLines();
    bool logHas(const std::string& line);
    std::vector<std::string> logStarting(const std::string& prefix);
    // The SRT files of the documents folder.
    std::vector<std::filesystem::path> subtitleFiles();

    TempFolder temp;
    ManualExecutor executor;
    std::unique_ptr<Settings> settings = Settings::inMemory();
    SessionLog log{temp / "Logs", [this] { return executor.date(); }};
    CurrentLanguagePack packs{std::make_shared<const LanguagePack>()};
    AudioPermissions permissions;
    EnhancedSpeechHealth health{DiagnosticLog("engines", log)};
    std::deque<std::optional<long>> probeAnswers;  // none left: no answer
    int probes = 0;
    Connectivity connectivity{executor, connectivitySetup()};
    std::shared_ptr<RefusingSoundServer> server = std::make_shared<RefusingSoundServer>();
    std::shared_ptr<FakeWorship> worship = std::make_shared<FakeWorship>();
    std::shared_ptr<ScriptedRecognizer> recognizer;
    std::shared_ptr<PipelineEngine> pipeline;
    std::shared_ptr<RoomyDisk> disk = std::make_shared<RoomyDisk>();
    controller::Services services;
    std::function<void(CantavoViewModel::Context&)> adjust;  // changes the context before the make
    std::shared_ptr<CantavoViewModel> controller;
    int memoryGB;

private:
    Connectivity::Setup connectivitySetup();

    std::unique_ptr<TranslationStage> stage_;
    std::vector<float> voice_;
    bool failsBase_;
    bool advancedLoads_;
    Seconds baseDelay_;
    bool scripture_;
};

}  // namespace testing
}  // namespace cantavo
