// Ending a captioning session: the pieces taken down in order, the recording closed and reported,
// and the ending task that settles the last lines and writes the session's files.
#include <cmath>

#include "audio/AudioRecording.h"
#include "audio/AudioSource.h"
#include "audio/InputSwitchCheck.h"
#include "audio/MediaTimeline.h"
#include "checks/SoundCheck.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// The longest an ending session waits for the pipeline to finish its last lines. After that it
// takes the lines it has.
constexpr Seconds kSettleLimit{30};

// Holds the pipeline for as long as its drain runs.
Task<void> drain(std::shared_ptr<PipelineEngine> pipeline) { co_await pipeline->waitUntilIdle(); }

}  // namespace

// Takes the live session down at once and leaves the slow part, settling the lines and writing
// files, to a task. The source stops before the recording is closed, and the recording is closed
// before its files are gathered for sending.
void CantavoViewModel::stop() {
    CANTAVO_ASSERT_ON(executor_);
    context_.services.crashWatch->disarm();
    endCrashRefresh();
    context_.worship->stop();
    bibleQueue_.hide();
    // Read now because isRunning_ is cleared further down, while sampling and the sound summary
    // depend on whether a session was running.
    const bool running = isRunning_.get();
    endSampling(running);
    if (running && inputMode_.get() == InputMode::microphone) writeSoundSummary();
    isMonitoring_.set(false);
    recordingSummary_.set(std::nullopt);
    inputSwitchCheck_->stop();
    if (auto source = audioSource_.get()) {
        source->stop();
        audioSource_.set(nullptr);
    }
    finishRecording();
    if (auto pipeline = engine_.get()) pipeline->stop();
    if (tapSilenceCheck_) executor_.cancel(*tapSilenceCheck_);
    tapSilenceCheck_.reset();
    isRunning_.set(false);
    runningChanged();
    resetFromMismatch();

    const Date at = now();
    // The choice made at the start counts only if automatic sending hasn't been declined since.
    const bool sends = sendsForCorrection_.get() && !context_.services.sendChoices->autoSendDeclined();
    std::vector<fs::path> recorded;
    // Lists files only when the recording was made just for sending. A recording the user asked
    // for isn't listed here, and a failed one yields an empty list.
    if (recordsOnlyForSending_.get()) recorded = savedRecordingFiles_.get().value_or(std::vector<fs::path>{});
    // A snapshot of the inputs, languages and metrics, taken before a new session can change them.
    // The flags go in as arguments because they are cleared right after.
    Session::Ending ending = sessionEnding(at, sends, std::move(recorded));
    sendsForCorrection_.set(false);
    recordsOnlyForSending_.set(false);
    // The teardown above also runs when nothing was started. Without a session there is nothing to
    // write.
    if (!session_) return;
    auto session = std::move(session_);
    session_.reset();

    // The ending settles its own run's lines: a session started meanwhile has a transcript of its
    // own.
    auto lines = std::make_shared<Transcript>(transcript_);
    // The map and the settle step share this one transcript, so lines added through the map while
    // the pipeline drains are in the final result. endSession() removes the entry.
    endingTranscripts_[shownRun_] = lines;
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    std::shared_ptr<PipelineEngine> pipeline = engine_.get();
    // Holds the pipeline strongly so it survives the wait, and the view model weakly. The
    // coroutine reads its captures from the closure, so the closure must live until the coroutine
    // has finished.
    Session::Settle settle = [weak, pipeline, lines]() -> Task<std::vector<TranscriptSegment>> {
        if (pipeline) co_await waitUntilIdle(pipeline, kSettleLimit);
        if (weak.expired()) co_return std::vector<TranscriptSegment>{};
        co_return lines->lines();
    };
    finish(std::move(session), std::move(ending), std::move(settle), shownRun_);
}

// Must run before sessionEnding(), which copies the metrics this fills in. The callbacks are
// removed first so none fires while the summary is taken.
void CantavoViewModel::writeSoundSummary() {
    soundCheck_->setOnMinute(nullptr);
    soundCheck_->setOnFeedback(nullptr);
    const auto summary = soundCheck_->summary();
    UsageData::SessionMetrics metrics = sessionMetrics_.get();
    metrics.sound = summary;
    sessionMetrics_.set(std::move(metrics));
    if (summary) log(SoundCheck::summaryLine(*summary));
    const auto peaks = soundCheck_->inputMaxPeaks();
    if (auto text = SoundCheck::describe(peaks)) {
        log("Sound: listened to " + soundCheck_->listened().label() + "; loudest per input: " + *text);
    }
}

// Closes the recording and publishes its files for stop() and finish(). Does nothing for a session
// without one.
void CantavoViewModel::finishRecording() {
    auto recording = recording_.get();
    if (!recording) return;
    recording_.set(nullptr);
    const auto seconds = recording->finish();
    const fs::path first = recording->url();
    // No duration means the recording failed. savedRecordingFiles_ then stays empty, so the
    // damaged file isn't offered for sending.
    if (!seconds) {
        setStatusMessage("The recording could not be written; " + first.filename().string() + " may be incomplete");
        log("Recording failed: " + first.string());
        return;
    }
    const auto files = recording->files();
    savedRecordingURL_.set(first);
    savedRecordingFiles_.set(files);
    // Fractions of a second are dropped: 3725.9 becomes 3725 and is logged as 62 min 5 s.
    const auto whole = static_cast<long long>(*seconds);
    std::string parts;
    if (files.size() > 1) {
        parts = " (" + std::to_string(files.size()) + " parts, up to " + files.back().filename().string() + ")";
    }
    log("Recorded " + std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s, " +
        recording->format().description() + ", to " + first.filename().string() + parts);
}

Session::Ending CantavoViewModel::sessionEnding(Date at, bool sendsForCorrection,
                                                std::vector<fs::path> recordedForSending) {
    Session::Ending ending;
    ending.ended = at;
    // The lines as they stand at Stop. The settle step supplies the later ones once the pipeline
    // has drained.
    ending.lines = transcript_.lines();
    ending.timeline = timeline_->map();
    ending.companion = companionSession();
    ending.savesSubtitles = saveSubtitles_.get();
    Session::Usage& usage = ending.usage;
    usage.input = inputMode_.get();
    usage.from = sourceLanguage_.get();
    usage.to = targetLanguage_.get();
    usage.speech = engines().effectiveSpeech();
    usage.translation = engines().effectiveTranslation();
    // The version of "<id>@<version>"; a pack named without "@" is taken whole.
    const auto at_ = sessionPack_.rfind('@');
    // For "sermon@12" the sign is at index 6, and the text from index 7 on gives "12".
    usage.pack = at_ == std::string::npos ? sessionPack_ : sessionPack_.substr(at_ + 1);
    int interpreterLines = 0;
    for (const auto& entry : transcript_.entries()) interpreterLines += entry.interpreter() ? 1 : 0;
    usage.interpreterLines = interpreterLines;
    usage.metrics = sessionMetrics_.get();
    ending.sendsForCorrection = sendsForCorrection;
    ending.recordedForSending = std::move(recordedForSending);
    return ending;
}

SubtitleCompanion::Session CantavoViewModel::companionSession() {
    SubtitleCompanion::Session companion;
    companion.app = {"Cantavo", context_.appVersion.empty() ? "?" : context_.appVersion};
    const auto identity = context_.services.account->identity();
    companion.user.userID = identity ? std::optional<std::string>(identity->accountID) : std::nullopt;
    companion.user.machineID = context_.services.account->machineID();
    // The starting value, which stays when the mode is the microphone or when no video or file is
    // loaded.
    companion.source.kind = "audioInput";
    const InputMode mode = inputMode_.get();
    if (mode == InputMode::youtube && loadedVideoID_.get()) {
        companion.source = SubtitleCompanion::Source::youtube(*loadedVideoID_.get());
    } else if (mode == InputMode::mediaFile && loadedMediaURL_.get()) {
        companion.source.kind = "mediaFile";
        companion.source.fileName = loadedMediaURL_.get()->filename().string();
        if (context_.mediaDuration) {
            // A duration that is infinite or not a number is left out.
            if (auto duration = context_.mediaDuration(); duration && std::isfinite(*duration)) {
                companion.source.duration = duration;
            }
        }
    }
    if (mode != InputMode::microphone) companion.range = activeRange_.get();
    companion.from = std::string(rawValue(sourceLanguage_.get()));
    companion.to = std::string(rawValue(targetLanguage_.get()));
    companion.engine = engines().translationName();
    companion.pack = sessionPack_;
    companion.started = sessionStart_.get();
    return companion;
}

void CantavoViewModel::finish(std::shared_ptr<Session> session, Session::Ending ending, Session::Settle settle,
                              std::uint64_t run) {
    // One ID ties the ending task to its recordings, so several sessions can be ending at once
    // without mixing their entries.
    const Uuid id = Uuid::make();
    // A recording stays on disk while its session ends (its ending may still send it).
    if (auto files = savedRecordingFiles_.get()) endingRecordings_[id] = *files;
    // The task owns a strong reference to the view model, which keeps it alive until the session's
    // files are written.
    endingSessions_[id] = spawn(
        executor_, endSession(shared_from_this(), id, std::move(session), std::move(ending), std::move(settle), run));
}

Task<void> CantavoViewModel::endSession(std::shared_ptr<CantavoViewModel> self, Uuid id,
                                        std::shared_ptr<Session> session, Session::Ending ending,
                                        Session::Settle settle, std::uint64_t run) {
    // Worked out before ending is moved into the call below.
    const double lasted = std::chrono::duration<double>(ending.ended - session->started()).count();
    const Session::Outcome outcome = co_await session->end(std::move(ending), std::move(settle));
    // Set only on an error, so a session that ends well doesn't wipe an error shown for an earlier
    // one.
    if (outcome.subtitleError) self->subtitleError_.set(outcome.subtitleError);
    std::vector<fs::path> files = session->endedFiles();
    files.insert(files.end(), session->endedWorshipFiles().begin(), session->endedWorshipFiles().end());
    self->lastSessionFiles_ = files;
    // No reminder when another session has started meanwhile.
    if (!self->isRunning_.get())
        self->context_.services.reminder->sessionEnded(lasted, self->isQuitting, files, self->now());
    // Removed only now that the ending is over. Until this point recordingsInUse() still lists the
    // files, which keeps the cleanup from deleting them.
    self->endingSessions_.erase(id);
    self->endingRecordings_.erase(id);
    self->endingTranscripts_.erase(run);
}

Task<void> CantavoViewModel::waitForEndingSessions() {
    // The handles are copied first because each ending erases itself from the map as it finishes,
    // which would break a loop that awaits over the map itself. Sessions that begin to end after
    // this copy are not waited for.
    std::vector<TaskHandle<void>> endings;
    for (const auto& [id, task] : endingSessions_) endings.push_back(task);
    for (const auto& task : endings) co_await task;
}

// Whichever comes first: the pipeline drained, or the time is up. The slower wait runs on to its
// end and does nothing.
Task<void> CantavoViewModel::waitUntilIdle(std::shared_ptr<PipelineEngine> pipeline, Seconds timeout) {
    MainExecutor& executor = co_await currentExecutor();
    auto drained = spawn(executor, drain(std::move(pipeline)));
    co_await drained.within(timeout);
}

}  // namespace cantavo
