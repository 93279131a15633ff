/*
 * Answers recognizer, voice detector, streaming and Whisper calls from tables given up front,
 * choosing an entry by a running count of earlier calls or sessions and not by what the audio
 * holds. Opening a recognizer session appends a record and copies the row of the same index into
 * the session, which then reports its pushes, its finalize and its deferred tail back to that
 * record. The tables and records sit behind a lock in the shared objects and are read back as
 * copies, while a session's own counters are unguarded.
 */
#include "support/ScriptedRecognizer.h"

#include "core/Error.h"
#include "engines/LanguageIdentification.h"

namespace cantavo::testing {

// Plays one row of the table. It holds its recognizer by reference and calls back into it, so the
// recognizer must outlive the session.
class ScriptedSession : public RecognizerSession {
public:
    ScriptedSession(ScriptedRecognizer& owner, std::size_t index, ScriptedUtterance row)
        : owner_(owner), index_(index), row_(std::move(row)) {}

    std::optional<std::string> push(const std::vector<float>& samples) override {
        samples_ += samples.size();
        std::size_t push = pushes_++;
        // Recorded before the scripted error is thrown, so a push that fails still shows in the
        // record.
        owner_.note(index_, samples.size(), false);
        if (row_.pushError) throw Error(*row_.pushError);
        // A push uses up its position even when partials are not streamed. With two partials, the
        // third push (push = 2) answers none.
        if (!owner_.streamsPartials() || push >= row_.partials.size()) return std::nullopt;
        return row_.partials[push];
    }
    std::optional<std::string> finalize() override {
        owner_.note(index_, 0, true);
        // Thrown before finalized_ is set, so after a scripted failure report() stays null and
        // hasDeferred() stays false.
        if (row_.finalizeError) throw Error(*row_.finalizeError);
        if (row_.heard) {
            identification_ = std::make_shared<LanguageIdentification>();
            identification_->begin();
            identification_->setHeard(*row_.heard);
            identification_->setMilliseconds(row_.identificationMs);
        }
        finalized_ = true;
        // Without audio the row's text is withheld, but the report, the identification and a
        // deferred tail are already available by now.
        if (samples_ == 0) return std::nullopt;
        return row_.text;
    }
    const DecodeReport* report() const override { return finalized_ ? row_.report.get() : nullptr; }
    std::shared_ptr<LanguageIdentification> identification() const override { return identification_; }
    bool hasDeferred() const override { return finalized_ && row_.defers && !deferredDone_; }
    std::optional<std::string> finishDeferred() override {
        // Set before the error can be thrown, so a deferred tail that failed is not owed a second
        // time.
        deferredDone_ = true;
        owner_.noteDeferred(index_);
        if (row_.deferredError) throw Error(*row_.deferredError);
        return row_.deferred;
    }
    std::optional<std::string> deferredFallback() const override { return row_.deferredFallback; }

private:
    ScriptedRecognizer& owner_;
    std::size_t index_;
    ScriptedUtterance row_;
    std::size_t pushes_ = 0;
    std::size_t samples_ = 0;
    bool finalized_ = false;
    bool deferredDone_ = false;
    std::shared_ptr<LanguageIdentification> identification_;
};

ScriptedRecognizer::ScriptedRecognizer(std::vector<ScriptedUtterance> utterances, bool streams)
    : utterances_(std::move(utterances)), streams_(streams) {}

std::unique_ptr<RecognizerSession> ScriptedRecognizer::openSession(const std::string& language,
                                                                   const std::vector<std::string>& vocabulary) {
    std::size_t index;
    ScriptedUtterance row;
    {
        // The index and the record are taken under one lock, so sessions opened at the same time
        // get different rows.
        std::lock_guard guard(lock_);
        index = sessions_.size();
        sessions_.push_back({language, vocabulary});
        if (index < utterances_.size()) row = utterances_[index];
    }
    // Thrown after the record was made: a failed opening uses up its row, and the next session
    // gets the following one.
    if (row.openError) throw Error(*row.openError);
    return std::make_unique<ScriptedSession>(*this, index, std::move(row));
}

std::unique_ptr<RecognizerSession> ScriptedRecognizer::openInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    // Going through openSession makes interpreter sessions draw from the same sequence of rows as
    // plain ones.
    return openSession(std::string(rawValue(SourceLanguage::koreanInterpreted)), vocabulary);
}

std::unique_ptr<RecognizerSession> ScriptedRecognizer::openEnglishInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    return openSession(std::string(rawValue(SourceLanguage::englishInterpreted)), vocabulary);
}

void ScriptedRecognizer::beginRun(const Run& run) {
    std::lock_guard guard(lock_);
    runs_.push_back(run.source);
}

void ScriptedRecognizer::requireHearing(SourceLanguage source) const {
    std::lock_guard guard(lock_);
    for (const auto& language : spokenLanguages(source)) {
        if (refused_.count(language)) throw Error("The test recognizer does not hear \"" + language + "\".");
    }
}

void ScriptedRecognizer::refuse(std::set<std::string> languages) {
    std::lock_guard guard(lock_);
    // Replaces the earlier set and does not add to it, so an empty set lifts every refusal.
    refused_ = std::move(languages);
}

void ScriptedRecognizer::noteDeferred(std::size_t session) {
    std::lock_guard guard(lock_);
    // Records are appended and never removed, so the index a session got when it was opened stays
    // valid.
    sessions_.at(session).deferredFinished = true;
}

std::vector<ScriptedSessionRecord> ScriptedRecognizer::sessions() const {
    std::lock_guard guard(lock_);
    return sessions_;
}

std::vector<SourceLanguage> ScriptedRecognizer::runs() const {
    std::lock_guard guard(lock_);
    return runs_;
}

void ScriptedRecognizer::note(std::size_t session, std::size_t samples, bool finalized) {
    std::lock_guard guard(lock_);
    auto& record = sessions_.at(session);
    // A finalize returns before the counters below, so it does not count as a push.
    if (finalized) {
        record.finalized = true;
        return;
    }
    ++record.pushes;
    record.samples += samples;
}

ScriptedVoiceDetector::ScriptedVoiceDetector(std::vector<float> probabilities, float after)
    : probabilities_(std::move(probabilities)), after_(after) {}

std::vector<float> ScriptedVoiceDetector::inRuns(const std::vector<Run>& runs) {
    std::vector<float> probabilities;
    // The runs {0.9, 3} and {0.1, 2} give 0.9, 0.9, 0.9, 0.1, 0.1.
    for (const auto& run : runs) probabilities.insert(probabilities.end(), run.windows, run.probability);
    return probabilities;
}

float ScriptedVoiceDetector::speechProbability(const std::vector<float>& window) {
    std::lock_guard guard(lock_);
    // A window of another size is noted but still takes the next probability, so later windows
    // keep their places in the table.
    if (window.size() != 512) oddWindows_.push_back(window.size());
    std::size_t index = windows_++;
    return index < probabilities_.size() ? probabilities_[index] : after_;
}

void ScriptedVoiceDetector::reset() {
    std::lock_guard guard(lock_);
    // Notes the count without rewinding the table: after 5 windows and a reset, the next window
    // still gets probabilities_[5].
    resets_.push_back(windows_);
}

std::size_t ScriptedVoiceDetector::windows() const {
    std::lock_guard guard(lock_);
    return windows_;
}

std::vector<std::size_t> ScriptedVoiceDetector::resets() const {
    std::lock_guard guard(lock_);
    return resets_;
}

std::vector<std::size_t> ScriptedVoiceDetector::oddWindows() const {
    std::lock_guard guard(lock_);
    return oddWindows_;
}

namespace {

// Holds its own copy of a row and ignores the audio; the number of earlier pushes alone picks the
// answer, and finish gives the closing list however many pushes came.
class ScriptedStreamSession : public StreamingSession {
public:
    explicit ScriptedStreamSession(ScriptedStream stream) : stream_(std::move(stream)) {}
    std::vector<PartialTranscript> push(std::span<const float>) override {
        std::size_t push = pushes_++;
        return push < stream_.pushes.size() ? stream_.pushes[push] : std::vector<PartialTranscript>{};
    }
    std::vector<PartialTranscript> finish() override { return stream_.finish; }

private:
    ScriptedStream stream_;
    std::size_t pushes_ = 0;
};

}  // namespace

std::unique_ptr<StreamingSession> ScriptedStreamingModel::makeSession(const std::string& language,
                                                                      const std::optional<WordBoosting>& boosting) {
    std::lock_guard guard(lock_);
    // Read before the session is recorded, so the first session gets streams_[0]. Past the table a
    // session gets an empty stream and answers empty lists.
    std::size_t index = opened_.size();
    opened_.push_back({language, boosting});
    return std::make_unique<ScriptedStreamSession>(index < streams_.size() ? streams_[index] : ScriptedStream{});
}

std::vector<ScriptedStreamingModel::Opened> ScriptedStreamingModel::opened() const {
    std::lock_guard guard(lock_);
    return opened_;
}

std::string ScriptedWhisperModel::transcribe(const std::vector<float>& audio, int sampleRate,
                                             const std::optional<std::string>& language) {
    std::lock_guard guard(lock_);
    std::size_t index = calls_.size();
    calls_.push_back({audio.size(), sampleRate, language});
    return index < texts_.size() ? texts_[index] : std::string();
}

std::vector<ScriptedWhisperModel::Call> ScriptedWhisperModel::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

}  // namespace cantavo::testing
