#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "log/DiagnosticLog.h"
#include "pipeline/recognition/RecognitionRun.h"

namespace cantavo {

class Recognizer;
class RecognizerSession;
class TranscriptCorrector;

// The recognizer sessions of a run. One session is open for the utterance being recognised and a
// new one opens after each utterance, in the kind the run's spoken language asks for and with the
// corrector's vocabulary; a session that cannot be opened is tried again after a second of audio,
// its failure reported once. When the error says that the enhanced engine can no longer run, the
// fallback recognizer takes over: at once for an open, with a second decode of the utterance for a
// finalization. A session that still owes deferred work after its line waits here until the
// assembler runs it.
class RecognizerSessions {
public:
    // A session that cannot be opened is tried again after this much audio (1 s).
    static constexpr std::int64_t kRetrySamples = 16'000;

    // A session with the recognizer that opened it, which must outlive it (it is declared first,
    // so it goes last).
    struct Owned {
        std::shared_ptr<Recognizer> recognizer;
        std::unique_ptr<RecognizerSession> session;
        explicit operator bool() const { return session != nullptr; }
        RecognizerSession* operator->() const { return session.get(); }
    };

    // A finalized session and its text.
    struct Finished {
        std::optional<std::string> text;  // none: nothing usable was recognized, or the decode failed
        bool decoded = false;             // the finalization, or the second decode after it, answered
        Owned owned;
    };

    RecognizerSessions(RecognitionRun& run, const TranscriptCorrector& corrector,
                       std::shared_ptr<Recognizer> recognizer, std::shared_ptr<Recognizer> fallback,
                       DiagnosticLog& log);
    ~RecognizerSessions();
    RecognizerSessions(const RecognizerSessions&) = delete;
    RecognizerSessions& operator=(const RecognizerSessions&) = delete;

    // Recognized text enters the stage here: made valid UTF-8 once, so every event carries valid text.
    static std::optional<std::string> entered(std::optional<std::string> text);

    const std::shared_ptr<Recognizer>& recognizer() const { return recognizer_; }
    // The recognizer of the sessions opened from now on (the open one keeps its own); while a run
    // is on, it begins the run with the run's spoken language.
    void setRecognizer(std::shared_ptr<Recognizer> recognizer);
    bool streamsPartials() const;
    // Switches to the fallback recognizer when the error says the enhanced engine cannot run any
    // more; true when it switched.
    bool fallBack(const std::exception& error);

    // A run begins: the recognizer is told the run's spoken language, and opening starts afresh.
    void beginRun();
    // The run has ended: the open session is dropped and none is tried again.
    void endRun();

    bool isOpen() const { return session_ != nullptr; }
    // Opens the session of the next utterance; a failure reported for the first time is a status
    // event of the run.
    void open();
    // A session could not be opened and a second of audio has passed since it was last tried.
    bool retryDue() const;
    // The open session goes without being finalized.
    void drop();
    // A piece of the utterance's audio for the open session: its partial text, if it gives one.
    // Throws what the session throws.
    std::optional<std::string> push(std::span<const float> piece);
    // Finalizes the open session; the utterance's audio is decoded again by the fallback when the
    // finalization failed and the fallback took over.
    Finished finish();
    // Decodes audio as English with the current recognizer (once more on the fallback when the
    // first fails and the fallback takes over); the text when it passes EmptyUtteranceRetry.
    std::optional<std::string> decodeAsEnglish(const std::vector<float>& audio, bool again = false);

    // A finished session that owes deferred work waits for it.
    void keepDeferred(Finished finished);
    bool hasDeferred() const { return deferred_.session != nullptr; }
    Owned takeDeferred();

private:
    std::unique_ptr<RecognizerSession> newSession();
    void opened(std::unique_ptr<RecognizerSession> session);
    void failed(const std::exception& error);
    std::optional<std::string> decodeAgain();

    RecognitionRun& run_;
    const TranscriptCorrector& corrector_;
    std::shared_ptr<Recognizer> recognizer_;
    std::shared_ptr<Recognizer> fallback_;
    DiagnosticLog& log_;
    std::shared_ptr<Recognizer> sessionRecognizer_;  // keeps the open session's recognizer alive
    std::unique_ptr<RecognizerSession> session_;
    Owned deferred_;
    // A session that could not be opened: when it was last tried, and the failure last reported.
    std::optional<std::int64_t> lastOpenAttempt_;
    std::optional<std::string> openFailure_;
    int openFailures_ = 0;
    std::vector<float> chunk_;  // the piece handed to the session
};

}  // namespace cantavo
