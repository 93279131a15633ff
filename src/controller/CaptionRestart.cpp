// Starting the captions again on the running audio (a new From language, file or link), and the
// offer to switch From when the speech is in another language.
#include "controller/CantavoViewModel.h"
#include "core/Check.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"

namespace cantavo {

void CantavoViewModel::restartCaptions(const std::function<void()>& change) {
    CANTAVO_ASSERT_ON(executor_);
    std::shared_ptr<PipelineEngine> pipeline = engine_.get();
    if (!pipeline) return;
    observeMemoryAtEnd();

    // The ending describes the session as it was before the change. The recording goes on and
    // belongs to the final stop, so none is sent with it.
    const bool sends = inputMode_.get() != InputMode::microphone && sendsForCorrection_.get() &&
                       !context_.services.sendChoices->autoSendDeclined();
    Session::Ending ending = sessionEnding(now(), sends, {});

    change();

    noteSessionVideoTitle();
    // The old log ends with the switch; what is logged after it goes to the new log.
    if (session_ && session_->log()) {
        context_.log.write("Switched to " + subtitleSourceLabel(), session_->log(), now());
    } else {
        log("Switched to " + subtitleSourceLabel());
    }
    const std::uint64_t oldRun = shownRun_;
    if (session_) finish(std::exchange(session_, nullptr), std::move(ending), nullptr, oldRun);

    clearShownCaptions();
    UsageData::SessionMetrics metrics;
    metrics.recordingFormat = sessionMetrics_.get().recordingFormat;
    sessionMetrics_.set(std::move(metrics));
    watchMemory();
    sessionStart_.set(now());
    youtubePosition_.reset();
    sessionLanguagePack_ = context_.packs.current();
    sessionPack_ = sessionLanguagePack_->label();
    openSession();
    startTranslationEngineLog();
    setStatusMessage("");
    resetFromMismatch();

    // The pipeline is not stopped: lines still queued for the old run come out in the new record.
    // The audio runs on, and so do its minutes.
    shownRun_ = pipeline->start(
        CaptionRun{sourceLanguage_.get(), targetLanguage_.get(), sessionLanguagePack_, nullptr, minuteLog_});
    for (auto& [run, into] : carriedRuns_) {
        if (into == oldRun) into = shownRun_;
    }
    carriedRuns_[oldRun] = shownRun_;
    resetTimeline();
}

std::uint64_t CantavoViewModel::recordRun(std::uint64_t run) const {
    auto carried = carriedRuns_.find(run);
    return carried == carriedRuns_.end() ? run : carried->second;
}

std::string CantavoViewModel::pairKey(const FromLanguageCheck::Finding& finding) {
    return std::string(rawValue(finding.heard)) + ">" + std::string(rawValue(finding.from));
}

void CantavoViewModel::presentFromMismatch(const FromLanguageCheck::Finding& finding, bool running) {
    if (!running || finding.from != sourceLanguage_.get()) return;
    if (dismissedFromPairs_.count(pairKey(finding))) return;
    fromMismatch_.set(finding);
}

void CantavoViewModel::dismissFromMismatch() {
    CANTAVO_ASSERT_ON(executor_);
    const auto finding = fromMismatch_.get();
    if (!finding) return;
    dismissedFromPairs_.insert(pairKey(*finding));
    fromMismatch_.set(std::nullopt);
    log(finding->logLine("dismissed"));
}

void CantavoViewModel::changeFromToHeard() {
    CANTAVO_ASSERT_ON(executor_);
    const auto finding = fromMismatch_.get();
    if (!finding) return;
    fromMismatch_.set(std::nullopt);
    log(finding->logLine("changed"));
    const TargetLanguage was = targetLanguage_.get();
    const SourceLanguage heard = finding->heard;
    if (isRunning_.get() && engine_.get()) {
        restartCaptions([this, heard] { setSourceLanguage(heard); });
    } else {
        setSourceLanguage(heard);
    }
    if (targetLanguage_.get() != was) {
        log("To changed from " + std::string(displayName(was)) + " to " +
            std::string(displayName(targetLanguage_.get())) + " with From " +
            std::string(displayName(sourceLanguage_.get())));
    }
}

}  // namespace cantavo
