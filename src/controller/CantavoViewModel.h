#pragma once
// The session controller: one object, made once when the application starts, that holds every
// choice of the operator and every piece of the running captioning session. The main window, its
// panels, the displays and the stream feed read it; its operations start and stop sessions, apply
// what the caption pipeline reports, and route the session audio.
//
// Every member runs on the main executor (checked in Debug builds). Observed fields are Property
// values: observers hear a change only when the value differs, while a setter's change handling
// runs on every assignment. The objects the audio thread also uses (captions gain, meters, sound
// check, input-switch probe, media timeline, worship listener) guard their own state. Dropping the
// controller only releases its fields.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assembly/EngineLoads.h"
#include "audio/AudioInputDevice.h"
#include "audio/AudioInputPlan.h"
#include "audio/AudioInputs.h"
#include "audio/InputChoice.h"
#include "audio/InputMemory.h"
#include "audio/InputMode.h"
#include "audio/PlaybackRange.h"
#include "audio/PlayerMotion.h"
#include "audio/RecentTimings.h"
#include "audio/RecordingFormat.h"
#include "audio/YouTubePlayerReports.h"
#include "audio/YouTubeTitle.h"
#include "checks/HeadroomAdvice.h"
#include "checks/HealthEvents.h"
#include "controller/ChunkRoute.h"
#include "controller/ControllerServices.h"
#include "controller/ControllerTexts.h"
#include "controller/Surroundings.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "display/ProjectorContentSource.h"
#include "engines/EngineSet.h"
#include "language/FromLanguageCheck.h"
#include "language/Languages.h"
#include "launch/CrashResume.h"
#include "launch/LaunchOptions.h"
#include "pipeline/PipelineEvents.h"
#include "scripture/BibleLibrary.h"
#include "scripture/BibleQueue.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonPrepAge.h"
#include "session/Session.h"
#include "session/Transcript.h"
#include "uploads/UsageData.h"

namespace cantavo {

class AudioLevelMeter;
class AudioPermissions;
class AudioRecording;
class AudioSource;
class BibleVersePresenter;
class Connectivity;
class CurrentLanguagePack;
class EnhancedSpeechHealth;
class InputChecksController;
class InputGain;
class InputSwitchCheck;
class LanguagePack;
class MediaPlayback;
class MemoryPressureWatch;
class MediaTimeline;
class MicSource;
class PipelineEngine;
class SessionLog;
class Settings;
class SoundCheck;
class SoundMinuteLog;
class SystemTapSource;
class WhisperPipeline;
class WorshipController;

namespace sound {
class SoundServer;
}

namespace controller {
class PlaylistReader;
class WorshipListening;
}  // namespace controller

class CantavoViewModel : public ProjectorContentSource, public std::enable_shared_from_this<CantavoViewModel> {
public:
    // What a controller is made with: the services it uses, so that tests build their own.
    struct Context {
        MainExecutor& executor;
        Settings& defaults;
        SessionLog& log;
        CurrentLanguagePack& packs;
        AudioPermissions& permissions;
        EnhancedSpeechHealth& speechHealth;
        // Whether this computer is online; engines waiting for the internet load again through it.
        Connectivity& connectivity;
        std::shared_ptr<sound::SoundServer> soundServer;  // the microphone, the system audio, the devices
        AudioInputs inputs;                               // the live device list
        int memoryGB = 0;                                 // this computer's memory, rounded
        std::uint64_t physicalMemory = 0;
        controller::Services services;
        std::shared_ptr<controller::WorshipListening> worship;
        // The engine loads; asked once, when the engine set is first read.
        std::function<EngineLoads()> engineLoads;
        // What follows starts empty ({}): a caller gives it by name after the brace list.
        // The player of media-file sessions, and the duration of its file when known and finite.
        std::shared_ptr<MediaPlayback> mediaPlayer{};
        std::function<std::optional<double>()> mediaDuration{};
        // Usage, cleanup and sending of a session; the controller adds the log, the uploader and
        // the session folder.
        Session::Environment sessionEnvironment{};
        std::string appVersion = "?";
        // The application's documents folder (the Bibles of every group are found from it).
        std::filesystem::path documents{};
        // Web videos: where their titles are asked, and a fresh reader of a playlist's page for
        // every read (none: playlists are not read).
        YouTubeTitleOptions videoTitles{};
        std::function<std::unique_ptr<controller::PlaylistReader>()> playlistReader{};
        // The built-in English Bible's database image; none: the library's own copy, which it reads
        // only in a process named as the program a user runs.
        std::optional<std::string_view> builtInBible{};
        // The verse display the live verse goes on; none: no verse is shown.
        std::shared_ptr<BibleVersePresenter> verseDisplay{};
        // Where the session log's copies of saved sermon preparations go for upload.
        std::filesystem::path logsFolder{};
        controller::Surroundings surroundings{};
        // The usage event of each finished engine load; none: not sent.
        std::function<void(LoadEvent)> loadUsage{};
    };

    // The translation tiers' memory test and the launch tier come from engines/TranslationEngine.h.

    // A web-video playlist as read for the link.
    struct YouTubePlaylistState {
        enum class Kind { none, reading, failed, loaded };
        Kind kind = Kind::none;
        std::string id;
        std::vector<std::string> videos;
        bool operator==(const YouTubePlaylistState&) const = default;
    };
    // One queued item of a playlist: a video (a link or a bare video ID), or a media file.
    struct PlaylistItem {
        std::string url;                            // the video's text
        std::optional<std::filesystem::path> file;  // the media file, for a file item

        PlaylistItem(std::string video = {}) : url(std::move(video)) {}  // NOLINT: a video's text is an item
        static PlaylistItem mediaFile(std::filesystem::path path) {
            PlaylistItem item;
            item.file = std::move(path);
            return item;
        }
        bool operator==(const PlaylistItem&) const = default;
    };
    // The church groups a group change left and entered, by name.
    struct GroupSwitch {
        std::string from;
        std::string to;
        bool operator==(const GroupSwitch&) const = default;
    };
    // One Bible version the library opened.
    struct BibleFile {
        std::string name;
        BibleLibrary::Language language = BibleLibrary::Language::korean;
        bool operator==(const BibleFile&) const = default;
    };
    // Shown while worship mode waits for its engine's slow first start.
    static constexpr const char* kWorshipPreparingStatus =
        "Preparing the speech engine for worship (first start after an update, about 2 minutes)\u2026";

    // Builds the controller and restores the saved choices. Starts nothing and watches nothing.
    static std::shared_ptr<CantavoViewModel> make(Context context);
    ~CantavoViewModel() override;
    CantavoViewModel(const CantavoViewModel&) = delete;
    CantavoViewModel& operator=(const CantavoViewModel&) = delete;

    // ---- Choices of the operator
    const Property<InputMode>& inputMode() const { return inputMode_; }
    // Every assignment refreshes the Check Sound monitor and, away from the microphone, takes the
    // live verse off the display.
    void setInputMode(InputMode mode);
    const Property<SourceLanguage>& sourceLanguage() const { return sourceLanguage_; }
    // Every assignment, also of the current value, ends with the target clamp.
    void setSourceLanguage(SourceLanguage language);
    const Property<TargetLanguage>& targetLanguageProperty() const { return targetLanguage_; }
    void setTargetLanguage(TargetLanguage language) { targetLanguage_.set(language); }
    const Property<bool>& saveSubtitles() const { return saveSubtitles_; }
    void setSaveSubtitles(bool on);
    const Property<bool>& recordAudio() const { return recordAudio_; }
    void setRecordAudio(bool on);
    const Property<bool>& sendsForCorrection() const { return sendsForCorrection_; }
    const Property<bool>& bibleLookup() const { return bibleLookup_; }
    // Stores a change, tells the scripture recognizer and, when turned off, empties the queue.
    void setBibleLookup(bool on);
    const Property<std::string>& extraVocabularyText() const { return extraVocabularyText_; }
    // Every assignment stores the text and gives the pipeline the vocabulary again.
    void setExtraVocabularyText(std::string text);
    const Property<SermonPrep>& sermonPrep() const { return sermonPrep_; }
    // A different preparation is stored (per group), applied from the next line, logged and, when
    // not empty, queued for upload; an equal one changes nothing.
    void setSermonPrep(SermonPrep prep);
    const Property<std::optional<std::string>>& inputDeviceUID() const { return inputDeviceUID_; }
    void setInputDeviceUID(std::optional<std::string> uid);
    const Property<InputChoice>& inputChoice() const { return inputChoice_; }
    void setInputChoice(InputChoice choice);
    const Property<float>& inputGainDb() const { return inputGainDb_; }
    void setInputGainDb(float db);
    const Property<bool>& captionsAutoLevel() const { return captionsAutoLevel_; }
    void setCaptionsAutoLevel(bool on);
    // The captions gain the audio thread applies; its automatic level's state is read under its lock.
    const InputGain& inputGain() const { return *inputGain_; }
    const Property<float>& worshipGainDb() const { return worshipGainDb_; }
    // Clamped to ±24 dB, given to worship mode, stored for the input and logged 1 s after the last change.
    void setWorshipGainDb(float db);
    const Property<std::string>& youtubeURLString() const { return youtubeURLString_; }
    // Every assignment stores the text, then reads the video's title and the link's playlist.
    void setYoutubeURLString(std::string text);
    const Property<bool>& playWholePlaylist() const { return playWholePlaylist_; }
    void setPlayWholePlaylist(bool on) { playWholePlaylist_.set(on); }
    const Property<std::optional<std::filesystem::path>>& mediaFileURL() const { return mediaFileURL_; }
    void setMediaFileURL(std::optional<std::filesystem::path> file) { mediaFileURL_.set(std::move(file)); }
    const Property<std::string>& startTimeText() const { return startTimeText_; }
    void setStartTimeText(std::string text) { startTimeText_.set(std::move(text)); }
    const Property<std::string>& endTimeText() const { return endTimeText_; }
    void setEndTimeText(std::string text) { endTimeText_.set(std::move(text)); }

    // ---- Sermon preparation
    const Property<PreparedSermon>& preparedSermon() const { return preparedSermon_; }
    const Property<std::optional<SermonPrepAge>>& prepQuestion() const { return prepQuestion_; }
    // The operator's answer to the question about an old preparation at Start.
    void answerPrepQuestion(SermonPrepAge::Answer answer, Settings& defaults);
    // Derives the prepared sermon and gives the pipeline the vocabulary and the preparation.
    void applySermonPrep();
    // The recognizer's terms: the pack's, then the prepared sermon's and the extra terms.
    std::vector<std::string> vocabularyTerms() const;
    // Set after a group change while a preparation of the group left may still be in use.
    const Property<std::optional<GroupSwitch>>& prepAfterGroupChange() const { return prepAfterGroupChange_; }
    void clearPrepAfterGroupChange() { prepAfterGroupChange_.set(std::nullopt); }

    // ---- Bible files
    // Opens the Bible files again (or takes the library given), and reconnects the verse queue.
    void refreshBibleFiles(std::shared_ptr<const BibleLibrary> library = nullptr);
    const Property<std::vector<BibleFile>>& bibleFiles() const { return bibleFiles_; }
    std::vector<std::string> bibleNames(BibleLibrary::Language language) const;
    // The chosen version while the library has it, else the language's first; none without one.
    std::optional<std::string> shownBible(BibleLibrary::Language language) const;
    void showBible(const std::string& name, BibleLibrary::Language language);
    // The verse queue shows beside the captions.
    bool showsBibleQueue() const;

    // ---- Worship mode
    // Stops worship mode, or starts it over the enhanced speech engine while a session runs.
    void toggleWorship();
    const Property<bool>& worshipStarting() const { return worshipStarting_; }

    // ---- Web video and playlists (read and filled by the link field and the player)
    const Property<YouTubePlaylistState>& youtubePlaylist() const { return youtubePlaylist_; }
    void setYoutubePlaylist(YouTubePlaylistState state) { youtubePlaylist_.set(std::move(state)); }
    void setNextVideoID(std::optional<std::string> id) { nextVideoID_ = std::move(id); }
    void setVideoTitle(const std::string& id, std::string title) { videoTitles_[id] = std::move(title); }
    const Property<std::optional<std::string>>& loadedVideoID() const { return loadedVideoID_; }
    const Property<std::vector<PlaylistItem>>& playlist() const { return playlist_; }
    const Property<int>& playlistCount() const { return playlistCount_; }
    const Property<std::optional<std::filesystem::path>>& loadedMediaURL() const { return loadedMediaURL_; }
    const Property<PlaybackRange>& activeRange() const { return activeRange_; }
    const Property<std::optional<int>>& youtubeRefused() const { return youtubeRefused_; }
    // The player of media-file sessions, and the map from captured audio to media time that the
    // caption list reads under its lock.
    const std::shared_ptr<MediaPlayback>& mediaPlayer() const { return context_.mediaPlayer; }
    // The worship controller, when this build has one.
    const WorshipController* worshipController() const;
    const std::shared_ptr<MediaTimeline>& timeline() const { return timeline_; }
    const std::map<std::string, std::string>& videoTitles() const { return videoTitles_; }
    // What the web player reports.
    void youtubePlayed(double seconds);
    void youtubeFailed(int code);
    YouTubePlayerReports playerReports();
    // Takes a media file; switches a running media-file session over to it.
    void chooseMediaFile(const std::filesystem::path& file);
    // Return in the link field: starts a session, or switches a running one to the link's video.
    void submitURL();
    // The item that plays, counted from 1, and the length of the run, while a playlist runs.
    std::optional<std::pair<int, int>> playlistProgress() const;
    // Opens the loaded video in the browser at the session's start.
    void playInBrowser();
    // The media or its range has played to its end: 3 s later the session stops and the
    // playlist's next item starts.
    void playbackFinished();

    // ---- Results and state of the session
    const Property<bool>& isRunningProperty() const { return isRunning_; }
    const Transcript& transcript() const { return transcript_; }
    // After any change of the transcript, also when a new session empties it.
    Signal<> transcriptChanged;
    // Before transcriptChanged, when one event added or changed one entry: which one.
    Signal<Transcript::Change> transcriptEntryChanged;
    const Property<std::string>& partialText() const { return partialText_; }
    const Property<std::string>& statusMessage() const { return statusMessage_; }
    // A new non-empty text is also written to the session log as "Status: <text>".
    void setStatusMessage(std::string text);
    const Property<std::string>& diagnosticsText() const { return diagnosticsText_; }
    const Property<std::optional<std::string>>& restartNotice() const { return restartNotice_; }
    const Property<RecentTimings>& recognitionTimes() const { return recognitionTimes_; }
    const Property<RecentTimings>& translationTimes() const { return translationTimes_; }
    const Property<std::vector<std::string>>& recentTranslationEngines() const { return recentTranslationEngines_; }
    const Property<std::optional<std::string>>& recordingSummary() const { return recordingSummary_; }
    const Property<std::optional<std::filesystem::path>>& savedRecordingURL() const { return savedRecordingURL_; }
    const Property<std::optional<std::string>>& subtitleError() const { return subtitleError_; }
    void clearSubtitleError() { subtitleError_.set(std::nullopt); }
    const Property<bool>& isMonitoring() const { return isMonitoring_; }
    const Property<std::optional<FromLanguageCheck::Finding>>& fromMismatch() const { return fromMismatch_; }
    const Property<Date>& sessionStart() const { return sessionStart_; }
    const UsageData::SessionMetrics& sessionMetrics() const { return sessionMetrics_.get(); }
    const AudioLevelMeter& inputMeter() const { return *inputMeter_; }
    SoundCheck& soundCheck() { return *soundCheck_; }
    BibleQueue& bibleQueue() { return bibleQueue_; }
    bool highPerformanceSupported() const { return highPerformanceSupported_; }
    // The application is quitting: Start refuses.
    bool isQuitting = false;

    // ---- Heard-language mismatch
    // Declines the offered change for the rest of the session.
    void dismissFromMismatch();
    // Switches From to the heard language; a running session's captions start again.
    void changeFromToHeard();

    // ---- Check Sound
    // Stops a running check, else starts one with the microphone input while no session runs.
    void toggleSoundCheck();
    // Why the input cannot be listened to, or that no sound arrives.
    const Property<std::optional<std::string>>& soundCheckNotice() const { return soundCheckNotice_; }

    // ---- Quit
    // Stops and ends the session and gives queued session logs up to 15 s. Never throws.
    Task<void> finishBeforeQuit();

    // ---- Health and screenshots
    // The last screenshot needed a permission this computer has not given.
    const Property<bool>& screenshotNeedsPermission() const { return screenshotNeedsPermission_; }
    void takeScreenshot(const controller::Screenshots::Choice& choice);

    // ---- Crash resume and launch options
    const Property<std::optional<std::string>>& crashNotice() const { return crashNotice_; }
    // The display windows open at a crash; the main window reopens them and clears this.
    const Property<std::optional<CrashResume::Windows>>& windowsToReopen() const { return windowsToReopen_; }
    void clearWindowsToReopen() { windowsToReopen_.set(std::nullopt); }
    void resumeAfterCrash(const CrashResume::Decision& decision, bool byWatchdog);
    // Takes the choices over; with autostart, the session starts once the engines are ready.
    void apply(const LaunchOptions& options);
    // What a relaunch restores.
    LaunchOptions currentChoices() const;
    // The controller as the input alarm and idle-stop watches see it.
    std::shared_ptr<InputChecksController> inputChecks();

    // ---- Texts for the window
    LoadState loadState();
    std::string directionText() const;
    std::optional<std::string> captionNotice() const override;

    // ---- Engines
    // Built on the first read; building loads nothing.
    EngineSet& engines();
    TranslationEngine translationEngine();
    // Ignored when this computer's memory cannot run the tier.
    void setTranslationEngine(TranslationEngine engine);
    EngineSet::State chosenTranslationState();
    // Why no loaded recognizer can caption a session of `source`: the failure of the recognizer
    // in use. None when one of them hears every language spoken in it, or none is loaded yet.
    std::optional<std::string> hearingFailure(SourceLanguage source);
    // Shows the text as the restart banner and logs it.
    void offerRestart(const std::string& text);
    std::shared_ptr<PipelineEngine> pipeline() const { return engine_.get(); }

    // ---- Start and stop
    // Stops a running session, else starts one asking about the sermon preparation.
    void toggle();
    // Starts a session or refuses (the status line says why where a text applies). Never throws.
    void start(bool asksAboutPrep);
    // The plan Start would make for Audio Input with recording on; none otherwise.
    std::optional<AudioInputPlan> plannedRecording() const;
    // The plan of the running Audio Input session.
    std::optional<AudioInputPlan> sessionAudioPlan() const;
    // Ends the running session; safe when none runs. Never fails.
    void stop();
    // Returns when the endings running at the call have finished.
    Task<void> waitForEndingSessions();
    // The files handed over when the last session ended.
    std::vector<std::filesystem::path> lastSessionFiles() const { return lastSessionFiles_; }
    // Deletes recordings past the days kept, and for space, but never those still in use.
    void cleanRecordings();

    // ---- Input memory
    // The memory of the device saved under "inputDeviceUID", made once, at construction.
    const InputMemory& launchInputMemory() const { return launchInputMemory_; }
    // Re-reads this device's remembered input choice and captions gain.
    void reloadInputMemory();
    // Stores the current choice in the device's memory; with `logged`, writes the change.
    void saveInputChoice(const InputChoice& was, bool logged);
    // Stores the current captions gain for the device and choice.
    void saveInputGain(float was);
    // Starts watching the input devices (later calls do nothing); a change while idle on the
    // microphone reloads the remembered input settings.
    void watchInputDevices();

    // ---- ProjectorContentSource
    std::vector<TranscriptSegment> segments() const override { return transcript_.lines(); }
    bool isRunning() const override { return isRunning_.get(); }
    std::vector<std::vector<std::string>> shownLyrics() const override;
    std::optional<BibleVerseContent> bibleVerse() const override;
    TargetLanguage targetLanguage() const override { return targetLanguage_.get(); }
    bool worshipOn() const override;
    TargetLanguage relayLanguage() const override { return targetLanguage_.get(); }

    // The placeholder of the empty caption area.
    static std::string captionWaitingText(bool isRunning, const LoadState& state, const std::string& direction);

private:
    friend struct ControllerProbe;  // tests read and drive the private steps

    explicit CantavoViewModel(Context context);
    void init();

    // ---- Engines and events
    std::shared_ptr<EngineSet> makeEngines();
    EngineSet::Loaders makeLoaders(EngineLoads loads);
    void rememberEngine();
    void noteTranslationEngine(bool byChoice);
    void startTranslationEngineLog();
    void handle(const PipelineEvent& event);
    void applyToTranscripts(const PipelineEvent& event);
    void enhancedSpeechStopped();
    static Task<EngineSet::Base> loadBase(std::weak_ptr<CantavoViewModel> weak, EngineLoads loads,
                                          std::optional<LLMEngine> advanced, EngineSet::Status status);

    // ---- Start
    std::optional<std::string> startVideo();
    void resetSessionState();
    void clearShownCaptions();
    void noteSessionVideoTitle();
    void planAudioInput();
    // The recordings that must stay: those of endings still running (an ending may still send its
    // recording) and of sessions queued for correction and not yet sent.
    std::set<std::filesystem::path> recordingsInUse() const;
    // Installs the session's Bible lookup and gives its header line.
    std::string bibleLine();
    void openSession();
    void setCorrectionFlags();
    std::shared_ptr<AudioSource> makeSource();
    std::shared_ptr<MicSource> makeMic(const std::optional<AudioInputDevice>& device);
    void startRecording();
    void unwindStart(const std::string& error);
    std::vector<std::string> sessionHeader();
    std::string subtitleSourceLabel() const;
    std::filesystem::path sessionFolder(const std::string& label) const;
    void resetFromMismatch();
    void resetTimeline();
    Session::Environment liveEnvironment();

    // ---- Audio path
    std::shared_ptr<SoundMinuteLog> makeMinuteLog();
    void installMinuteCallbacks();
    controller::ChunkRoute wireAudioPath(AudioSource& source);
    void noteGainChange();
    void logInputGainControl();
    void monitorTapSilence(std::shared_ptr<SystemTapSource> tap);
    void saveInputChoiceAfter(const InputChoice& was);

    // ---- Stop and ending
    void finishRecording();
    Session::Ending sessionEnding(Date at, bool sendsForCorrection,
                                  std::vector<std::filesystem::path> recordedForSending);
    SubtitleCompanion::Session companionSession();
    // `run`: the pipeline run whose lines the ending settles.
    void finish(std::shared_ptr<Session> session, Session::Ending ending, Session::Settle settle, std::uint64_t run);
    static Task<void> endSession(std::shared_ptr<CantavoViewModel> self, Uuid id, std::shared_ptr<Session> session,
                                 Session::Ending ending, Session::Settle settle, std::uint64_t run);
    static Task<void> waitUntilIdle(std::shared_ptr<PipelineEngine> pipeline, Seconds timeout);
    void writeSoundSummary();
    void writeMemorySummary();

    // ---- Worship gain and group changes
    void loadWorshipGain();
    void watchGroupChanges();

    // ---- Caption restart and the heard-language mismatch
    // Ends the session record, runs the change and begins a new record on the running audio.
    void restartCaptions(const std::function<void()>& change);
    void presentFromMismatch(const FromLanguageCheck::Finding& finding, bool running);
    static std::string pairKey(const FromLanguageCheck::Finding& finding);
    // The run whose record takes an event: a run restarted in place hands its late lines on.
    std::uint64_t recordRun(std::uint64_t run) const;

    // ---- Check Sound
    void startSoundCheck();
    void stopMonitor();
    void updateMonitor();

    // ---- Quit
    Task<void> sendLogsBeforeQuit();

    // ---- Conditions, memory and graphics headroom
    void sampleConditions();
    void scheduleSample(int counter);
    void mergeConditions();
    void watchMemory();
    void observeMemoryAtEnd();
    // Cancels the sampler; for a running session, the last conditions, memory and its line.
    void endSampling(bool running);
    void checkHeadroom(HeadroomAdvice::Moment moment);
    void adviseHeadroom(std::optional<int> headroom, HeadroomAdvice::Moment moment, bool logs);

    // ---- Running state and crash resume
    // After every assignment of the running flag.
    void runningChanged();
    void updateStayAwake();
    void armCrashResume();
    void scheduleCrashRefresh();
    void endCrashRefresh();
    CrashResume::State crashResumeState() const;
    void startAutostart(bool withWorship);
    void restoreWorship();
    bool privacyAccepted() const;
    std::string windowPlacement() const;

    // ---- Media, web videos and playlists
    void watchMediaChoices();
    void fetchVideoTitle();
    void readPlaylist();
    static Task<void> fetchTitle(std::weak_ptr<CantavoViewModel> weak, std::string id, YouTubeTitleOptions options);
    static Task<void> readPlaylistTask(std::weak_ptr<CantavoViewModel> weak, std::string playlistID);
    static Task<void> finishPlayback(std::shared_ptr<CantavoViewModel> self, std::optional<std::string> video,
                                     std::optional<std::filesystem::path> file);
    // `queuedBefore`: the session logs already queued when the item stopped.
    static Task<void> playNextInPlaylist(std::shared_ptr<CantavoViewModel> self, std::set<std::string> queuedBefore);

    // ---- Worship mode
    static Task<void> startWorship(std::weak_ptr<CantavoViewModel> weak);
    void rewriteCrashState();
    std::shared_ptr<WhisperPipeline> enhancedPipeline() const;

    // ---- Sermon preparation and Bible files
    void sermonPrepChanged();
    void groupChanged(const controller::Groups::Change& change);
    void connectBibleQueue();

    void log(std::string line);
    Date now() const;

    Context context_;
    MainExecutor& executor_;
    Settings& defaults_;

    // Choices
    Property<InputMode> inputMode_{InputMode::microphone};
    Property<SourceLanguage> sourceLanguage_{SourceLanguage::koreanInterpreted};
    Property<TargetLanguage> targetLanguage_{TargetLanguage::english};
    Property<bool> saveSubtitles_{false};
    Property<bool> recordAudio_{false};
    Property<RecordingFormat> recordingFormat_{RecordingFormat::speech()};
    Property<bool> sendsForCorrection_{false};
    Property<bool> recordsOnlyForSending_{false};
    Property<bool> bibleLookup_{true};
    Property<std::string> extraVocabularyText_;
    Property<SermonPrep> sermonPrep_;
    Property<std::optional<std::string>> inputDeviceUID_;
    Property<InputChoice> inputChoice_{InputChoice::input(0)};
    Property<float> inputGainDb_{0};
    Property<bool> captionsAutoLevel_{true};
    Property<float> worshipGainDb_{0};
    Property<std::string> youtubeURLString_;
    Property<bool> playWholePlaylist_{true};
    Property<std::optional<std::filesystem::path>> mediaFileURL_;
    Property<std::string> startTimeText_;
    Property<std::string> endTimeText_;

    // Sermon preparation
    Property<PreparedSermon> preparedSermon_;
    Property<std::optional<SermonPrepAge>> prepQuestion_;
    Property<std::optional<GroupSwitch>> prepAfterGroupChange_;
    Connection groupWatch_;

    // Bible lookup
    BibleQueue bibleQueue_;
    std::shared_ptr<const BibleLibrary> bibleLibrary_;
    Property<std::vector<BibleFile>> bibleFiles_;
    std::map<BibleLibrary::Language, std::string> bibleChoices_;

    // Worship mode
    Property<bool> worshipStarting_{false};
    bool loadingWorshipGain_ = false;
    std::optional<TaskHandle<void>> worshipGainLogTask_;
    std::shared_ptr<WhisperPipeline> loadedEnhancedSpeech_;

    // Recording and subtitle results
    Property<std::shared_ptr<AudioRecording>> recording_;
    std::optional<AudioInputPlan> audioPlan_;
    Property<std::optional<std::string>> recordingSummary_;
    Property<std::optional<std::filesystem::path>> savedRecordingURL_;
    Property<std::optional<std::vector<std::filesystem::path>>> savedRecordingFiles_;
    Property<std::optional<std::string>> subtitleError_;

    // Check Sound
    std::shared_ptr<SoundCheck> soundCheck_;
    // The session's per-minute record of sound and captions: the sound check gives it each
    // minute's sound, the session's captioning runs count their captions in it.
    std::shared_ptr<SoundMinuteLog> minuteLog_;
    Property<bool> isMonitoring_{false};

    // Engines
    std::shared_ptr<EngineSet> engines_;
    std::optional<EngineLoads> loads_;
    Property<std::shared_ptr<PipelineEngine>> engine_;
    std::optional<TranslationEngine> loggedTranslation_;
    bool highPerformanceSupported_ = false;

    // The running session
    Property<bool> isRunning_{false};
    std::shared_ptr<Session> session_;
    std::map<Uuid, TaskHandle<void>> endingSessions_;
    Property<Date> sessionStart_;
    std::string sessionPack_;
    // The language pack of the running session: its lines are corrected and its references read with it.
    std::shared_ptr<const LanguagePack> sessionLanguagePack_;
    std::optional<AudioInputDevice> sessionInputDevice_;
    Property<std::shared_ptr<AudioSource>> audioSource_;
    std::optional<MainExecutor::TimerId> tapSilenceCheck_;
    Transcript transcript_;
    Property<std::string> partialText_;
    Property<std::string> statusMessage_;
    Property<std::string> diagnosticsText_;
    Property<std::optional<std::string>> restartNotice_;
    // The pipeline run whose lines the screen shows, and the transcripts of the endings still
    // waiting for their run's last lines, by run.
    std::uint64_t shownRun_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Transcript>> endingTranscripts_;
    std::map<Uuid, std::vector<std::filesystem::path>> endingRecordings_;  // by ending
    std::string bibleHeaderLine_;
    std::vector<std::filesystem::path> lastSessionFiles_;

    // Timings and metrics
    Property<RecentTimings> recognitionTimes_{RecentTimings{20, {}}};
    Property<RecentTimings> translationTimes_{RecentTimings{20, {}}};
    Property<std::vector<std::string>> recentTranslationEngines_;
    Property<UsageData::SessionMetrics> sessionMetrics_;

    // Input, gains and input memory
    InputMemory launchInputMemory_;
    std::shared_ptr<InputGain> inputGain_;
    std::optional<MainExecutor::TimerId> gainLogTask_;
    InputMemory loadedInputMemory_;
    std::optional<InputMemory> inputDeviceChange_;
    std::shared_ptr<AudioLevelMeter> inputMeter_;
    std::shared_ptr<InputSwitchCheck> inputSwitchCheck_;
    Connection deviceWatch_;
    bool watchingDevices_ = false;

    // Media, web video and playlists
    Property<YouTubePlaylistState> youtubePlaylist_;
    std::optional<std::string> nextVideoID_;
    bool playlistWaitsForUploads_ = false;
    std::map<std::string, std::string> videoTitles_;
    std::optional<std::string> sessionVideoTitle_;
    Property<std::optional<std::string>> loadedVideoID_;
    Property<std::optional<int>> youtubeRefused_;
    std::vector<Connection> mediaWatch_;
    std::optional<double> youtubePosition_;
    std::shared_ptr<PlayerMotion> youtubeMotion_;
    Property<std::vector<PlaylistItem>> playlist_;
    Property<int> playlistCount_{0};
    Property<std::vector<std::string>> playlistStarts_;
    Property<std::optional<std::filesystem::path>> loadedMediaURL_;
    Property<PlaybackRange> activeRange_;
    std::shared_ptr<MediaTimeline> timeline_;

    // Heard-language mismatch
    Property<std::optional<FromLanguageCheck::Finding>> fromMismatch_;
    std::set<std::string> dismissedFromPairs_;
    // Runs restarted in place, and the run that took their record over.
    std::map<std::uint64_t, std::uint64_t> carriedRuns_;

    // Check Sound
    std::shared_ptr<MicSource> monitor_;
    std::optional<MainExecutor::TimerId> monitorTimeout_;
    Property<std::optional<std::string>> soundCheckNotice_;

    // Conditions, memory and graphics headroom
    std::optional<MainExecutor::TimerId> conditionsSampler_;
    std::shared_ptr<MemoryPressureWatch> memoryWatch_;
    HeadroomAdvice headroomAdvice_;
    bool probingHeadroom_ = false;
    Property<bool> screenshotNeedsPermission_{false};

    // Running state, crash resume and launch options
    bool runningWas_ = false;
    std::optional<MainExecutor::TimerId> crashResumeRefresh_;
    std::uint64_t autostartRun_ = 0;  // the autostart that may go on; an older one ends
    Connection playlistWatch_;        // a queued playlist keeps the computer awake
    Property<std::optional<std::string>> crashNotice_;
    Property<std::optional<CrashResume::Windows>> windowsToReopen_;
    struct WorshipToResume {
        std::optional<controller::WorshipResume::Position> position;
        bool follows = true;
    };
    std::optional<WorshipToResume> worshipToResume_;
    std::optional<std::string> crashClock_;  // when the resumed session crashed, "HH:mm:ss"
    std::shared_ptr<InputChecksController> inputChecks_;

    // What tells the stream feed that the picture may have changed.
    std::vector<Connection> contentWatch_;

    PostBack postBack_;  // last: goes first, with whatever it posted that has not run
};

}  // namespace cantavo
