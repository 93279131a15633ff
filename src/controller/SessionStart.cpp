// Starting a captioning session: the refusals in their order, the session's pieces in theirs, and
// the unwinding when the audio source cannot start.
#include <algorithm>

#include "audio/AudioPermissions.h"
#include "audio/AudioRecording.h"
#include "audio/AudioSource.h"
#include "audio/InputGain.h"
#include "audio/MediaFileSource.h"
#include "audio/MediaTimeline.h"
#include "audio/MicSource.h"
#include "audio/SystemTapSource.h"
#include "audio/YouTubeTitle.h"
#include "audio/YouTubeURL.h"
#include "checks/Connectivity.h"
#include "checks/SoundCheck.h"
#include "controller/CantavoViewModel.h"
#include "controller/ChunkRoute.h"
#include "core/Check.h"
#include "core/Files.h"
#include "core/Settings.h"
#include "engines/ErrorText.h"
#include "engines/KoreanRecovery.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "pipeline/HeardScriptureMatcher.h"
#include "pipeline/PipelineEngine.h"
#include "scripture/BibleLibrary.h"
#include "settings/GroupFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// The size limit startRecording() hands to AudioRecording for one part. A recording can therefore
// end as several files, which is why stopping and unwinding work on files() and not on a single
// path.
constexpr std::uint64_t kRecordingPartBytes = 3'800'000'000ULL;
// Must match the key answerPrepQuestion() writes in SermonPreparation.cpp.
constexpr const char* kPrepKeptKey = "sermonPrepKeptAt";

std::string_view inputKind(InputMode mode) {
    switch (mode) {
        case InputMode::microphone: return "Audio Input";
        case InputMode::youtube: return "YouTube";
        case InputMode::mediaFile: return "Media File";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new mode isn't handled.
    return "Audio Input";
}

Task<void> askPermission(std::weak_ptr<CantavoViewModel> weak, AudioPermissions& permissions, InputMode mode);

}  // namespace

// The Start and Stop action. Stopping by hand also drops the videos still waiting, and it does so
// before stop() runs, so the teardown finds an empty playlist.
void CantavoViewModel::toggle() {
    CANTAVO_ASSERT_ON(executor_);
    if (!isRunning_.get()) {
        start(true);
        return;
    }
    if (!playlist_.get().empty()) {
        log("Playlist stopped by hand; " + std::to_string(playlist_.get().size()) + " not played");
        playlist_.set({});
        playlistStarts_.set({});
    }
    playlistCount_.set(0);
    stop();
}

namespace {

// Asks the system; a grant starts again, a refusal shows the notice.
Task<void> askPermission(std::weak_ptr<CantavoViewModel> weak, AudioPermissions& permissions, InputMode mode) {
    // The view model may go away while the system's question is open, so it is locked only after
    // the wait. The permissions object is held by reference and must outlive the wait.
    const bool allowed = co_await permissions.allowStart(mode);
    auto self = weak.lock();
    if (!self) co_return;
    if (allowed) {
        // Goes through start() from the top, since the engine, the input or the running state may
        // have changed while the question was open.
        self->start(true);
    } else {
        self->setStatusMessage(permissions.notice(mode).value_or(""));
    }
}

}  // namespace

// Runs in two halves. The first checks and may return with a message, a permission request or a
// question. The second, from resetSessionState() on, opens the session piece by piece. Permission
// and preparation answers call start() again, so the checks must bear being repeated.
void CantavoViewModel::start(bool asksAboutPrep) {
    CANTAVO_ASSERT_ON(executor_);
    if (isQuitting) {
        setStatusMessage("Cantavo is quitting\u2026");
        log("Start refused: quitting");
        return;
    }
    // These cases return without a message: models not ready, a session already running, or no
    // engine. The code below relies on engine_ being set.
    if (loadState().kind != LoadState::Kind::ready) return;
    if (isRunning_.get() || !engine_.get()) return;
    // A session whose spoken language no loaded recognizer hears would caption nothing: the
    // engine's own reason stands in the status line instead.
    if (auto failure = hearingFailure(sourceLanguage_.get())) {
        setStatusMessage(*failure);
        return;
    }

    const InputMode mode = inputMode_.get();
    AudioPermissions& permissions = context_.permissions;
    permissions.refresh();
    // This start ends here. askPermission() begins a new one if the system grants access, or shows
    // the notice if it doesn't.
    if (permissions.status(mode) == PermissionStatus::notDetermined) {
        spawn(executor_, askPermission(weak_from_this(), permissions, mode));
        return;
    }
    if (auto notice = permissions.notice(mode)) {
        setStatusMessage(*notice);
        return;
    }

    // An old sermon preparation is confirmed once; the same preparation kept before is not asked
    // about again.
    if (asksAboutPrep && playlist_.get().empty()) {
        const auto age = SermonPrepAge::check(sermonPrep_.get(), context_.services.groups->activeGroupID(), now());
        if (age && !age->isKept(defaults_.date(kPrepKeptKey))) {
            // Nothing has been opened yet, so leaving here needs no undoing. answerPrepQuestion()
            // calls start() again unless the answer is cancel.
            prepQuestion_.set(age);
            return;
        }
    }

    // Filled when a whole playlist is to be played, with the video to play now in front. It
    // reaches playlist_ only after the range check, so a refused start leaves the playlist as it
    // was.
    std::vector<std::string> queue;
    if (mode == InputMode::youtube) {
        std::optional<std::string> video;
        // A video chosen beforehand takes precedence over the URL field and skips the playlist
        // handling. It is used once and cleared below.
        if (nextVideoID_) {
            video = nextVideoID_;
        } else {
            video = YouTubeURL::videoID(youtubeURLString_.get());
            const bool listed = YouTubeURL::playlistID(youtubeURLString_.get()).has_value();
            // A list is read only when none is under way, the whole-playlist choice is on and the
            // link names a list. Otherwise the link's own video is used.
            if (playlist_.get().empty() && playWholePlaylist_.get() && listed) {
                const auto& state = youtubePlaylist_.get();
                using Kind = YouTubePlaylistState::Kind;
                if (state.kind == Kind::none || state.kind == Kind::reading) {
                    setStatusMessage("Reading the playlist\u2026 Press Start again in a moment.");
                    return;
                }
                // A list that failed to load is no obstacle when the link also names a video: that
                // video is then played alone.
                if (state.kind == Kind::failed && !video) {
                    setStatusMessage("This playlist couldn't be read: it may be private or empty.");
                    return;
                }
                if (state.kind == Kind::loaded && !state.videos.empty()) {
                    auto first =
                        video ? std::find(state.videos.begin(), state.videos.end(), *video) : state.videos.end();
                    // A link without a video, or with one the list doesn't contain, begins at the
                    // top of the list. For videos A, B, C, D and a link to B, the queue becomes B,
                    // C, D.
                    if (first == state.videos.end()) first = state.videos.begin();
                    video = *first;
                    queue.assign(first, state.videos.end());
                }
            }
        }
        nextVideoID_.reset();
        if (!video) {
            setStatusMessage("Enter a valid YouTube URL.");
            return;
        }
        if (!context_.connectivity.online()) {
            setStatusMessage("YouTube needs an internet connection. This computer is offline.");
            return;
        }
        // Set before resetSessionState(), which looks up the video's title by this ID, and before
        // subtitleSourceLabel() names the session after it.
        loadedVideoID_.set(video);
    }
    if (mode == InputMode::mediaFile) {
        if (!mediaFileURL_.get()) {
            setStatusMessage("Choose an MP3 or MP4 file.");
            return;
        }
        loadedMediaURL_.set(mediaFileURL_.get());
    }
    // Microphone sessions skip this and leave activeRange_ as it was, so code that reads the range
    // has to look at the input mode first.
    if (mode != InputMode::microphone) {
        auto range = PlaybackRange::make(startTimeText_.get(), endTimeText_.get());
        if (!range) {
            setStatusMessage(
                "Enter the start and end as times like 10:00 or 1:05:30 (or leave them empty). The end must be after "
                "the start.");
            return;
        }
        activeRange_.set(*range);
    }
    // A queue of one is a plain single video and sets up no playlist.
    if (queue.size() > 1) {
        std::vector<PlaylistItem> items;
        // Starts at 1 because queue[0] is the video played now. The queue B, C, D leaves C and D
        // in playlist_ with a count of 3: the count covers the whole run, the list only what is
        // still to come.
        for (std::size_t i = 1; i < queue.size(); ++i) {
            items.push_back(
                {YouTubeURL::watchURL(queue[i], 0).value_or("https://www.youtube.com/watch?v=" + queue[i])});
        }
        playlist_.set(std::move(items));
        playlistStarts_.set({});
        playlistCount_.set(static_cast<int>(queue.size()));
        playlistWaitsForUploads_ = false;
    }

    // No check below refuses the start. From here on, a source that throws is undone by
    // unwindStart(). This call comes first because it sets the start time and pins the language
    // pack used by the steps after it.
    resetSessionState();
    // Before openSession(), whose header names the planned device, and after the reset, which
    // empties the plan.
    if (mode == InputMode::microphone) planAudioInput();
    // Also hands the engine its Bible library. The line is kept in a member because openSession()
    // adds it to the header.
    bibleHeaderLine_ = bibleLine();
    openSession();

    startTranslationEngineLog();
    checkHeadroom(HeadroomAdvice::Moment::start);
    resetFromMismatch();
    // Made before the engine starts, since the run carries it.
    minuteLog_ = makeMinuteLog();
    // The number returned identifies this run. stop() files the ending transcript under it, so
    // lines of an ending run stay apart from those of a newer one.
    shownRun_ = engine_.get()->start(
        CaptionRun{sourceLanguage_.get(), targetLanguage_.get(), sessionLanguagePack_, nullptr, minuteLog_});
    // Before makeSource(), which gives the timeline to the media file source.
    resetTimeline();
    // Before startRecording(), which corrects these flags if the recording can't be opened. In the
    // other order that correction would be overwritten.
    setCorrectionFlags();

    std::shared_ptr<AudioSource> source = makeSource();
    // After makeSource(), which publishes the planned recording format. A failure here takes that
    // format back out of the metrics and the summary.
    if (mode == InputMode::microphone) startRecording();
    controller::ChunkRoute route = wireAudioPath(*source);
    try {
        source->start(route);
    } catch (const std::exception& error) {
        // isRunning_ is still false at this point, so a failed start is not published as a running
        // session.
        unwindStart(errorText(error));
        return;
    }
    audioSource_.set(source);
    isRunning_.set(true);
    runningChanged();
    isMonitoring_.set(mode == InputMode::microphone);
    // The cast succeeds only for YouTube sessions, the one mode whose source is a system tap.
    if (auto tap = std::dynamic_pointer_cast<SystemTapSource>(source)) monitorTapSilence(tap);
}

// ---- The pieces of a start

void CantavoViewModel::resetSessionState() {
    clearShownCaptions();
    sessionMetrics_.set(UsageData::SessionMetrics{});
    sampleConditions();
    diagnosticsText_.set("");
    // One moment for the whole session: the log, the header, the recording and the session folder
    // use this value, which keeps their names in agreement.
    sessionStart_.set(now());
    youtubePosition_.reset();
    // Pinned for the session. The Bible matcher, the caption run, the usage data and the subtitle
    // companion use this pack even if another becomes current meanwhile.
    sessionLanguagePack_ = context_.packs.current();
    sessionPack_ = sessionLanguagePack_->label();
    setStatusMessage("");
    noteSessionVideoTitle();
    // Stays empty for YouTube and media files. setCorrectionFlags() and startRecording() rely on
    // that to tell that there is no recording plan.
    audioPlan_.reset();
}

// What a session shows of its captions and their timings begins anew.
void CantavoViewModel::clearShownCaptions() {
    // Replaces the shown transcript only. A session still ending works on the copy stop() made, so
    // its last lines aren't lost here.
    transcript_ = Transcript();
    transcriptChanged.emit();
    partialText_.set("");
    recognitionTimes_.set(RecentTimings{20, {}});
    translationTimes_.set(RecentTimings{20, {}});
    recentTranslationEngines_.set({});
}

// The title of the video the session captions, when it is known.
void CantavoViewModel::noteSessionVideoTitle() {
    sessionVideoTitle_.reset();
    if (inputMode_.get() == InputMode::youtube && loadedVideoID_.get()) {
        if (auto title = videoTitles_.find(*loadedVideoID_.get()); title != videoTitles_.end()) {
            sessionVideoTitle_ = title->second;
        }
    }
}

// The recordings cleanup has to leave alone: those queued for upload and those of sessions whose
// ending task hasn't finished.
std::set<fs::path> CantavoViewModel::recordingsInUse() const {
    std::set<fs::path> keep = context_.services.uploader->queuedRecordings();
    for (const auto& [id, files] : endingRecordings_) keep.insert(files.begin(), files.end());
    return keep;
}

void CantavoViewModel::cleanRecordings() {
    CANTAVO_ASSERT_ON(executor_);
    context_.services.cleanup->cleanRecordings(recordingsInUse(), now());
}

void CantavoViewModel::planAudioInput() {
    reloadInputMemory();
    const bool sends = context_.services.sendChoices->autoSends(InputMode::microphone, saveSubtitles_.get());
    std::optional<std::uint64_t> freeBytes;
    // Cleanup runs first so that the space it frees counts. Free space that can't be read becomes
    // the largest number, so an unknown value doesn't look like a full disk. With neither
    // recording nor sending, nothing is measured.
    if (recordAudio_.get() || sends) {
        cleanRecordings();
        freeBytes = context_.services.cleanup->freeBytes(context_.services.groups->documents())
                        .value_or(std::numeric_limits<std::uint64_t>::max());
    }
    audioPlan_ = AudioInputPlan::make(inputDeviceUID_.get(), context_.inputs, recordAudio_.get(), sends, freeBytes);
}

// The Bible lookup of the session: the library of the group's folders, the versions shown, and
// the header line that says so.
std::string CantavoViewModel::bibleLine() {
    // Builds the library anew at each start, so files added to the group's folders since the last
    // session are found. It needs the session's pinned pack and a loaded engine.
    const auto group = context_.services.groups->folderName();
    auto library = std::make_shared<const BibleLibrary>(BibleLibrary::folders(context_.documents, group),
                                                        context_.builtInBible,
                                                        [this](const std::string& line) { log(line); });
    refreshBibleFiles(library);
    // The name of the version shown for a language, chosen from the active group's setting, or
    // nothing when the library has no such version.
    auto shown = [&](BibleLibrary::Language language) -> std::optional<std::string> {
        auto name =
            defaults_.string(BibleLookupSetting::versionKey(language, context_.services.groups->activeGroupID()));
        const BibleLibrary::Version* version = library->version(language, name);
        if (!version) return std::nullopt;
        return version->name();
    };
    const auto korean = shown(BibleLibrary::Language::korean);
    const auto english = shown(BibleLibrary::Language::english);
    engine_.get()->useBible(std::make_shared<HeardScriptureMatcher::Library>(library, sessionLanguagePack_),
                            bibleLookup_.get(), korean, english, inputMode_.get() == InputMode::microphone);
    std::string line =
        std::string("Bible Lookup: ") + (bibleLookup_.get() ? "on" : "off") + "; files: " + library->summary();
    std::vector<std::string> names;
    if (korean) names.push_back(*korean);
    if (english) names.push_back(*english);
    // With both languages found the line ends in "; shown: " and the two names parted by a comma.
    // With neither, that part is left out.
    if (!names.empty()) {
        line += "; shown: " + names.front();
        for (std::size_t i = 1; i < names.size(); ++i) line += ", " + names[i];
    }
    return line;
}

// Recordings go here. subtitlesFolder in liveEnvironment() builds its path by the same formula, so
// a change to one has to be made to the other.
fs::path CantavoViewModel::sessionFolder(const std::string& label) const {
    // The label may be outside text (a video's title): it is made a safe name first.
    return context_.services.groups->documents() /
           GroupFolder::sessionName(sessionStart_.get(), files::safeName(label));
}

Session::Environment CantavoViewModel::liveEnvironment() {
    Session::Environment environment = context_.sessionEnvironment;
    environment.log = &context_.log;
    environment.uploader = context_.services.uploader->uploader();
    auto groups = context_.services.groups;
    // Takes the start time and label as arguments instead of reading the members, which may belong
    // to a newer session by the time an ending session asks.
    environment.subtitlesFolder = [groups](Date started, const std::string& label) {
        return groups->documents() / GroupFolder::sessionName(started, files::safeName(label));
    };
    // The end's cleanup keeps what Start keeps: the recording this very ending may still send is
    // among them.
    environment.cleanUp = [weak = weak_from_this(), cleanup = context_.services.cleanup,
                           &executor = executor_](const std::set<std::string>& keepLogs) {
        auto self = weak.lock();
        cleanup->run(keepLogs, self ? self->recordingsInUse() : std::set<fs::path>{}, executor.date());
    };
    return environment;
}

// Needs the start time, the audio plan and the Bible line to be in place, since the header and the
// folder name are built from them.
void CantavoViewModel::openSession() {
    const std::string label = subtitleSourceLabel();
    std::vector<std::string> header = sessionHeader();
    header.push_back(bibleHeaderLine_);  // the last header line
    SessionLog::LogRef file = context_.log.open(sessionStart_.get(), label, header);
    // The log may fail to open. The uploader is then told of a session without a log file, and the
    // session goes on.
    std::optional<fs::path> logFile;
    if (file) logFile = file->url();
    context_.services.uploader->sessionStarted(logFile, sessionStart_.get(), sessionFolder(label));
    session_ = std::make_shared<Session>(sessionStart_.get(), label, file, liveEnvironment());
}

// Decides whether the session is sent for correction. For the microphone the audio plan has
// already settled it. For the other modes the user's send choice decides.
void CantavoViewModel::setCorrectionFlags() {
    const InputMode mode = inputMode_.get();
    if (mode == InputMode::microphone) {
        sendsForCorrection_.set(audioPlan_ && audioPlan_->sendsForCorrection);
    } else {
        sendsForCorrection_.set(context_.services.sendChoices->autoSends(mode, saveSubtitles_.get()));
        if (sendsForCorrection_.get()) {
            log(std::string("This session is sent for correction when it stops") +
                (mode == InputMode::youtube ? ", without a recording" : ""));
        }
    }
    recordsOnlyForSending_.set(audioPlan_ && audioPlan_->recordsOnlyForSending);
    // Cleared so that finish() doesn't take the previous session's files for this one's when
    // nothing is recorded.
    savedRecordingFiles_.set(std::nullopt);
    if (audioPlan_) {
        for (const auto& line : audioPlan_->logLines) log(line);
        if (audioPlan_->diskNote) setStatusMessage(*audioPlan_->diskNote);
    }
}

// Builds the source for the input mode without starting it; start() does that once the audio path
// is wired. The callbacks hold the view model weakly, because a source may outlive it.
std::shared_ptr<AudioSource> CantavoViewModel::makeSource() {
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    switch (inputMode_.get()) {
        case InputMode::youtube: {
            auto tap = std::make_shared<SystemTapSource>(executor_, context_.soundServer);
            // Movement seen in the last session must not count as this player moving. The tap
            // counts the player as moving when there was motion within the last 3 seconds.
            youtubeMotion_->reset();
            auto motion = youtubeMotion_;
            MainExecutor* executor = &executor_;
            tap->playerMoving = [motion, executor] { return motion->movedWithin(Seconds(3), executor->date()); };
            tap->log = [weak](const std::string& line) {
                if (auto self = weak.lock()) self->log(line);
            };
            recordingFormat_.set(RecordingFormat::speech());
            return tap;
        }
        case InputMode::mediaFile: {
            // Each session plays its file from the start of its range, not from where the last one
            // stopped: the timeline's first anchor says so.
            if (context_.mediaPlayer && loadedMediaURL_.get())
                context_.mediaPlayer->load(*loadedMediaURL_.get(), activeRange_.get());
            auto file = std::make_shared<MediaFileSource>(context_.mediaPlayer, timeline_, executor_);
            file->onError = [weak](const Error& error) {
                if (auto self = weak.lock()) self->setStatusMessage(error.description());
            };
            file->resumeWhenStopped = playlistCount_.get() > 1;
            recordingFormat_.set(RecordingFormat::speech());
            return file;
        }
        case InputMode::microphone: break;
    }
    stopMonitor();
    const std::optional<AudioInputDevice> chosen = audioPlan_ ? audioPlan_->chosen : std::nullopt;
    auto mic = makeMic(chosen);
    // Without a chosen device, the session remembers what the system default is at this moment.
    sessionInputDevice_ = chosen ? chosen : AudioInputDevices::systemDefault(context_.soundServer);
    mic->onNoSound = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->setStatusMessage(text);
    };
    // The warning goes with the silence, unless another line has taken its place since.
    mic->onSoundArrived = [weak](const std::string& reported) {
        auto self = weak.lock();
        if (self && self->statusMessage_.get() == reported) self->setStatusMessage("");
    };
    // Cleared first so the levels of an earlier session don't enter this one's summary. The format
    // and name are then set when the plan found an input.
    soundCheck_->reset();
    if (audioPlan_ && audioPlan_->input) {
        soundCheck_->setInputFormat(SoundCheck::formatName(audioPlan_->physical, audioPlan_->channels));
        soundCheck_->setDeviceName(audioPlan_->input->name);
    }
    const std::optional<RecordingFormat> recording = audioPlan_ ? audioPlan_->recording : std::nullopt;
    recordingFormat_.set(recording.value_or(RecordingFormat::speech()));
    installMinuteCallbacks();
    UsageData::SessionMetrics metrics = sessionMetrics_.get();
    metrics.recordingFormat = recording ? std::optional<std::string>(recording->code()) : std::nullopt;
    sessionMetrics_.set(std::move(metrics));
    recordingSummary_.set(recording ? std::optional<std::string>(recording->displayName()) : std::nullopt);
    return mic;
}

// Opens the given device, or the system default when there is none or the given one is the
// default. If the default has ID 5, a request for 5 passes no ID and a request for 7 passes 7. The
// UID and name are passed in both cases.
std::shared_ptr<MicSource> CantavoViewModel::makeMic(const std::optional<AudioInputDevice>& device) {
    const auto systemDefault = AudioInputDevices::systemDefault(context_.soundServer);
    const std::optional<AudioInputDevice> named = device ? device : systemDefault;
    const bool asDefault = !device || (systemDefault && systemDefault->id == device->id);
    if (device && asDefault) {
        log("Audio input: " + device->name + " is the system input; opening it as the system default");
    }
    std::optional<std::uint32_t> id;
    // Reading device is valid here: asDefault is true whenever device is empty.
    if (!asDefault) id = device->id;
    std::optional<std::string> uid;
    if (named) uid = named->uid;
    auto mic = std::make_shared<MicSource>(id, uid, named ? named->name : "the system default input", executor_,
                                           context_.soundServer);
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    mic->log = [weak](const std::string& line) {
        if (auto self = weak.lock()) self->log(line);
    };
    return mic;
}

// A recording that can't be opened doesn't stop the session. Captions go on, and the plan, flags,
// metrics and summary are changed to say there is no recording.
void CantavoViewModel::startRecording() {
    if (!audioPlan_ || !audioPlan_->recording) return;
    const fs::path folder = sessionFolder(subtitleSourceLabel());
    try {
        auto recording = std::make_shared<AudioRecording>(sessionStart_.get(), "Audio Input", folder,
                                                          *audioPlan_->recording, kRecordingPartBytes);
        log("Recording to " + recording->url().string());
        recording_.set(std::move(recording));
    } catch (const std::exception& error) {
        const std::string description = errorText(error);
        setStatusMessage("Could not start the recording: " + description);
        log("Could not start the recording: " + description);
        // May change the plan's own sending flag. The comparison below must therefore come before
        // sendsForCorrection_ is updated, or the difference would no longer show and the line
        // would not be logged.
        const std::string line = audioPlan_->recordingFailed(description);
        if (audioPlan_->sendsForCorrection != sendsForCorrection_.get()) log(line);
        sendsForCorrection_.set(audioPlan_->sendsForCorrection);
        recordsOnlyForSending_.set(false);
        UsageData::SessionMetrics metrics = sessionMetrics_.get();
        metrics.recordingFormat.reset();
        sessionMetrics_.set(std::move(metrics));
        recordingSummary_.set(std::nullopt);
    }
}

// The source did not start: everything opened for it is undone, and nothing is left running.
void CantavoViewModel::unwindStart(const std::string& error) {
    setStatusMessage("Could not start audio: " + error);
    if (auto recording = recording_.get()) {
        // Taken out of the view model before it is closed. Its parts are then deleted, as a
        // session that never started has nothing worth keeping; a file that can't be removed is
        // skipped.
        recording_.set(nullptr);
        recording->finish();
        std::error_code ignored;
        for (const auto& file : recording->files()) fs::remove(file, ignored);
    }
    engine_.get()->stop();
    if (session_) {
        // Abandoned rather than ended: no ending task is spawned, so this start leaves no
        // subtitles to settle.
        session_->abandon();
        session_.reset();
    }
}

// ---- Texts of a session

std::string CantavoViewModel::subtitleSourceLabel() const {
    // This label goes into the log, the header and the folder name, so the loaded video or file
    // must be set before a session opens.
    if (inputMode_.get() == InputMode::youtube && loadedVideoID_.get()) {
        return YouTubeTitle::label(*loadedVideoID_.get(), sessionVideoTitle_);
    }
    if (inputMode_.get() == InputMode::mediaFile && loadedMediaURL_.get())
        return loadedMediaURL_.get()->stem().string();
    return "Audio Input";
}

// Describes the settings as they stand at the start. The caller adds the Bible line after these.
std::vector<std::string> CantavoViewModel::sessionHeader() {
    std::vector<std::string> header = SessionLog::environment();
    const InputMode mode = inputMode_.get();
    header.push_back("Started: " + SessionLog::localTimestamp(sessionStart_.get()));
    header.push_back("Input: " + std::string(inputKind(mode)) + ", " + subtitleSourceLabel());
    if (mode != InputMode::microphone) {
        const auto& range = activeRange_.get();
        header.push_back("Range: " + PlaybackRange::text(range.start) + " to " +
                         (range.end ? PlaybackRange::text(*range.end) : "the end"));
    }
    if (mode == InputMode::microphone && audioPlan_) {
        // A chosen device is named first, then the system default the plan fell back to. "none"
        // means the plan found no input at all.
        std::string device = "none";
        if (audioPlan_->chosen) {
            device = audioPlan_->chosen->name + (audioPlan_->automatic ? " (automatic)" : "");
        } else if (audioPlan_->input) {
            device = audioPlan_->input->name + " (system default)";
        }
        header.push_back("Audio device: " + device + "; listening to " + inputChoice_.get().label() + " of " +
                         std::to_string(audioPlan_->channels) + ", level " + InputGain::label(inputGainDb_.get()));
        header.push_back(std::string("Captions auto level: ") + (captionsAutoLevel_.get() ? "on" : "off"));
    }
    header.push_back("From: " + std::string(rawValue(sourceLanguage_.get())) +
                     "  To: " + std::string(rawValue(targetLanguage_.get())));
    EngineSet& set = engines();
    header.push_back("Speech: " + set.speechName());
    // The line is there only when KoreanRecovery has something to say for this setting, language
    // and speech engine.
    if (auto line =
            KoreanRecovery::headerLine(KoreanRecovery::isEnabled(defaults_), sourceLanguage_.get(), set.speech())) {
        header.push_back(*line);
    }
    header.push_back("Language pack: " + context_.packs.logSummary());
    header.push_back("Translation: " + set.translationName());
    header.push_back(std::string("Save subtitles: ") + (saveSubtitles_.get() ? "true" : "false"));
    const PreparedSermon& prepared = preparedSermon_.get();
    header.push_back("Sermon prep: " + (prepared.hasContent() ? prepared.summary() : std::string("none")));
    const auto identity = context_.services.account->identity();
    header.push_back("User: " + (identity ? identity->email + " (" + identity->accountID + ")" : "not signed in"));
    return header;
}

// A preview of what Start would record. Unlike planAudioInput() it cleans nothing up and changes
// no state, so it can be called while settings are being edited.
std::optional<AudioInputPlan> CantavoViewModel::plannedRecording() const {
    if (!recordAudio_.get() || inputMode_.get() != InputMode::microphone) return std::nullopt;
    const bool sends = context_.services.sendChoices->autoSends(InputMode::microphone, saveSubtitles_.get());
    auto plan = AudioInputPlan::make(inputDeviceUID_.get(), context_.inputs, true, sends,
                                     context_.services.cleanup->freeBytes(context_.services.groups->documents()));
    if (!plan.input) return std::nullopt;
    return plan;
}

// Empty unless a microphone session is running, because audioPlan_ itself stays filled after a
// stop until the next start resets it.
std::optional<AudioInputPlan> CantavoViewModel::sessionAudioPlan() const {
    if (!isRunning_.get() || inputMode_.get() != InputMode::microphone) return std::nullopt;
    return audioPlan_;
}

// Runs at both ends of a session, so a language pair dismissed in one session can be suggested
// again in the next.
void CantavoViewModel::resetFromMismatch() {
    fromMismatch_.set(std::nullopt);
    dismissedFromPairs_.clear();
}

void CantavoViewModel::resetTimeline() {
    const double start = activeRange_.get().start;
    switch (inputMode_.get()) {
        // YouTube sessions anchor on a whole second, so a start of 90.5 gives 90. A media file
        // keeps the exact start, and the microphone has no media position to anchor to.
        case InputMode::youtube: timeline_->reset({{0, std::floor(start)}}); break;
        case InputMode::mediaFile: timeline_->reset({{0, start}}); break;
        case InputMode::microphone: timeline_->reset(); break;
    }
}

}  // namespace cantavo
