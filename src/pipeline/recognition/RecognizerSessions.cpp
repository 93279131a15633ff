// The recognizer sessions of a run, and the answers to a recognizer that fails or defers work: the
// switch to the fallback recognizer, the second decode of a failed utterance, the English retry of
// an empty one.
#include "pipeline/recognition/RecognizerSessions.h"

#include <utility>

#include "core/Text.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "engines/Recognizer.h"
#include "language/TranscriptCorrector.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/recognition/EmptyUtteranceRetry.h"

namespace cantavo {

RecognizerSessions::RecognizerSessions(RecognitionRun& run, const TranscriptCorrector& corrector,
                                       std::shared_ptr<Recognizer> recognizer, std::shared_ptr<Recognizer> fallback,
                                       DiagnosticLog& log)
    : run_(run), corrector_(corrector), recognizer_(std::move(recognizer)), fallback_(std::move(fallback)), log_(log) {}

RecognizerSessions::~RecognizerSessions() = default;

std::optional<std::string> RecognizerSessions::entered(std::optional<std::string> text) {
    // None stays none and is not turned into an empty text, so callers can still tell the two
    // apart.
    if (text && !text::isValidUtf8(*text)) text = text::validUtf8(*text);
    return text;
}

void RecognizerSessions::setRecognizer(std::shared_ptr<Recognizer> recognizer) {
    recognizer_ = std::move(recognizer);
    // A recognizer set during a run has missed the run's beginRun, so it gets the same call here,
    // before any session is opened on it. Outside a run, the next beginRun does this.
    if (run_.running) recognizer_->beginRun({run_.source, run_.pack, run_.timing});
}

bool RecognizerSessions::streamsPartials() const { return recognizer_->streamsPartials(); }

// Only an exhaustion error switches, and only when there is a fallback. The fallback is kept after
// the switch, so a later exhaustion error returns true again; callers make one further attempt and
// do not loop on the result.
bool RecognizerSessions::fallBack(const std::exception& error) {
    if (!EnhancedSpeechHealth::isExhaustion(error) || !fallback_) return false;
    log_.notice("Standard speech recognizes from here: the enhanced engine stopped");
    setRecognizer(fallback_);
    return true;
}

// ---- Runs

void RecognizerSessions::beginRun() {
    recognizer_->beginRun({run_.source, run_.pack, run_.timing});
    lastOpenAttempt_.reset();
    // Forgetting the last description lets a failure already reported in an earlier run be
    // reported again in this one.
    openFailure_.reset();
    openFailures_ = 0;
}

void RecognizerSessions::endRun() {
    drop();
    // With no last attempt recorded, retryDue rests on run_.running alone, so that flag must be
    // false for the session to stay closed. Deferred work is left untouched by the end of the run.
    lastOpenAttempt_.reset();
}

// ---- The open session

std::unique_ptr<RecognizerSession> RecognizerSessions::newSession() {
    const auto& vocabulary = corrector_.vocabulary();
    switch (run_.source) {
        case SourceLanguage::englishInterpreted: return recognizer_->openEnglishInterpreterSession(vocabulary);
        case SourceLanguage::koreanInterpreted: return recognizer_->openInterpreterSession(vocabulary);
        default: return recognizer_->openSession(std::string(rawValue(run_.source)), vocabulary);
    }
}

void RecognizerSessions::open() {
    // Recorded before the attempt, so a failed open also starts the wait. The clock is audio
    // pushed, not wall time: without new audio no retry becomes due.
    lastOpenAttempt_ = run_.audioSamples;
    try {
        opened(newSession());
    } catch (const std::exception& error) {
        // A recognizer that can no longer run hands over to the fallback, which is tried at once.
        if (!fallBack(error)) {
            failed(error);
        } else {
            try {
                opened(newSession());
            } catch (const std::exception& again) {
                failed(again);
            }
        }
    }
}

void RecognizerSessions::opened(std::unique_ptr<RecognizerSession> session) {
    session_ = std::move(session);
    // The session's own recognizer is held apart from recognizer_, which setRecognizer may replace
    // while the session is still open. It is assigned after session_, so a previous session is
    // destroyed before its recognizer is let go.
    sessionRecognizer_ = recognizer_;
    if (openFailures_ > 0) {
        log_.notice("ASR session opened after " + std::to_string(openFailures_) + " failed attempt(s)");
    }
    openFailures_ = 0;
    openFailure_.reset();
}

// Without a session nothing is recognized; the open is tried again on later pushes. Each failure
// is reported once, not at every retry.
void RecognizerSessions::failed(const std::exception& error) {
    ++openFailures_;
    const std::string description = errorText(error);
    // An empty openFailure_ equals no description, so the first failure is always reported. A
    // different description is reported too, while a repeated one only raises the count.
    if (openFailure_ == description) return;
    openFailure_ = description;
    log_.error("ASR session error: " + description);
    run_.emit(RecognitionEvents::Status{"ASR session error: " + description});
}

bool RecognizerSessions::retryDue() const {
    // An open tried at sample 48,000 is due again at 64,000; with no attempt recorded it is due at
    // once.
    return !session_ && run_.running && (!lastOpenAttempt_ || run_.audioSamples - *lastOpenAttempt_ >= kRetrySamples);
}

void RecognizerSessions::drop() {
    // The session goes first because its recognizer must outlive it.
    session_.reset();
    sessionRecognizer_.reset();
}

// Needs an open session. The piece is copied into a member vector, so its capacity serves later
// pieces as well.
std::optional<std::string> RecognizerSessions::push(std::span<const float> piece) {
    chunk_.assign(piece.begin(), piece.end());
    return entered(session_->push(chunk_));
}

RecognizerSessions::Finished RecognizerSessions::finish() {
    Finished out;
    try {
        out.text = entered(session_->finalize());
        out.decoded = true;
    } catch (const std::exception& error) {
        log_.error("ASR finalize failed: " + errorText(error));
        if (fallBack(error)) {
            out.text = decodeAgain();
            out.decoded = true;
        }
    }
    // Moving both out closes the session here even when finalizing threw. After a switch to the
    // fallback, the pair still names the recognizer that opened this session, not the new one.
    out.owned = Owned{std::move(sessionRecognizer_), std::move(session_)};
    return out;
}

// ---- Retries

std::optional<std::string> RecognizerSessions::decodeAgain() {
    std::optional<std::string> text;
    try {
        std::unique_ptr<RecognizerSession> session = newSession();
        std::optional<std::string> partial = entered(session->push(run_.utterance.audio));
        text = entered(session->finalize());
        if (!text) text = std::move(partial);
    } catch (const std::exception& error) {
        log_.error("Standard speech failed on the same utterance: " + errorText(error));
        return std::nullopt;
    }
    log_.notice("Utterance decoded again by Standard speech (" + std::to_string(text ? text::graphemeCount(*text) : 0) +
                " chars)");
    return text;
}

std::optional<std::string> RecognizerSessions::decodeAsEnglish(const std::vector<float>& audio, bool again) {
    std::string text;
    try {
        // Declared before the session, so this reference is released after the session is
        // destroyed.
        const std::shared_ptr<Recognizer> recognizer = recognizer_;
        std::unique_ptr<RecognizerSession> session = recognizer->openSession("en-US", corrector_.vocabulary());
        std::optional<std::string> partial = session->push(audio);
        // The final text wins, then the partial, then an empty string; a value therefore reaches
        // entered in each case, and the dereference has something to read.
        text = text::trimmed(*entered(session->finalize().value_or(partial.value_or(""))));
    } catch (const std::exception& error) {
        log_.error("English retry failed: " + errorText(error));
        // The flag limits the recursion to one further decode, even if the fallback fails with the
        // same kind of error.
        if (!again && fallBack(error)) return decodeAsEnglish(audio, true);
        return std::nullopt;
    }
    if (!EmptyUtteranceRetry::accepts(text)) return std::nullopt;
    return text;
}

// ---- Deferred work

void RecognizerSessions::keepDeferred(Finished finished) {
    // A session that owes nothing is destroyed with the parameter, and whatever was already
    // waiting stays in place.
    if (finished.owned->hasDeferred()) deferred_ = std::move(finished.owned);
}

// Leaves an empty pair behind, so hasDeferred turns false and the same work is not handed out
// twice.
RecognizerSessions::Owned RecognizerSessions::takeDeferred() { return std::exchange(deferred_, Owned{}); }

}  // namespace cantavo
