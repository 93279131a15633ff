#pragma once
// A recognizer and a voice detector for tests, answering from small tables: one row per
// utterance (session opened, in order) and one probability per window. They keep what they were
// asked, for exact tests of the code above them.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engines/Recognizer.h"
#include "engines/VoiceDetector.h"
#include "language/Languages.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {
struct DecodeReport;
}

namespace cantavo::testing {

// What the recognizer answers for one utterance.
struct ScriptedUtterance {
    std::vector<std::optional<std::string>> partials;  // push number i answers partials[i] (none past the end)
    std::optional<std::string> text;                   // what finalize answers once audio came
    std::optional<std::string> openError;              // opening the session throws Error with this text
    std::optional<std::string> finalizeError;          // finalize throws Error with this text
    std::optional<std::string> pushError;              // every push throws Error with this text
    std::shared_ptr<const DecodeReport> report;        // the decode's report after finalize
    std::optional<HeardLanguage> heard;                // the language identified during finalize
    double identificationMs = 0;
    // After finalize the session owes a deferred tail: finishDeferred answers `deferred` (or throws
    // `deferredError`), deferredFallback answers `deferredFallback`.
    bool defers = false;
    std::optional<std::string> deferred;
    std::optional<std::string> deferredError;
    std::optional<std::string> deferredFallback;
};

// One session the recognizer opened.
struct ScriptedSessionRecord {
    std::string language;  // an interpreter session records its source: "ko+en-interpreter", "en+ko-interpreter"
    std::vector<std::string> vocabulary;
    std::size_t pushes = 0;
    std::size_t samples = 0;
    bool finalized = false;
    bool deferredFinished = false;
};

class ScriptedRecognizer : public Recognizer {
public:
    // Sessions take the rows in order; past the last row a session recognizes nothing.
    ScriptedRecognizer(std::vector<ScriptedUtterance> utterances, bool streams);

    std::unique_ptr<RecognizerSession> openSession(const std::string& language,
                                                   const std::vector<std::string>& vocabulary) override;
    std::unique_ptr<RecognizerSession> openInterpreterSession(const std::vector<std::string>& vocabulary) override;
    std::unique_ptr<RecognizerSession> openEnglishInterpreterSession(
        const std::vector<std::string>& vocabulary) override;
    bool streamsPartials() const override { return streams_; }
    void beginRun(const Run& run) override;
    // Throws "The test recognizer does not hear "<language>"." for the first refused language
    // spoken in the source.
    void requireHearing(SourceLanguage source) const override;
    // The languages ("ko", "en-US", "auto") it does not hear from now on; none at first.
    void refuse(std::set<std::string> languages);

    std::vector<ScriptedSessionRecord> sessions() const;
    std::vector<SourceLanguage> runs() const;

private:
    friend class ScriptedSession;
    void note(std::size_t session, std::size_t samples, bool finalized);
    void noteDeferred(std::size_t session);

    mutable std::mutex lock_;
    std::vector<ScriptedUtterance> utterances_;
    bool streams_;
    std::vector<ScriptedSessionRecord> sessions_;
    std::vector<SourceLanguage> runs_;
    std::set<std::string> refused_;
};

class ScriptedVoiceDetector : public VoiceDetector {
public:
    // A run of windows with one probability.
    struct Run {
        float probability;
        std::size_t windows;
    };
    // Window number i answers probabilities[i]; past the end, `after`.
    explicit ScriptedVoiceDetector(std::vector<float> probabilities, float after = 0);
    // The probabilities of runs one after another.
    static std::vector<float> inRuns(const std::vector<Run>& runs);

    float speechProbability(const std::vector<float>& window) override;
    void reset() override;

    std::size_t windows() const;
    // The number of windows scored before each reset.
    std::vector<std::size_t> resets() const;
    // The sizes of windows that were not 512 samples long.
    std::vector<std::size_t> oddWindows() const;

private:
    mutable std::mutex lock_;
    std::vector<float> probabilities_;
    float after_;
    std::size_t windows_ = 0;
    std::vector<std::size_t> resets_;
    std::vector<std::size_t> oddWindows_;
};

// A streaming model for the streaming recognizer's tests: each session answers, per push, the
// next list of its row, and at finish its closing list.
struct ScriptedStream {
    std::vector<std::vector<PartialTranscript>> pushes;
    std::vector<PartialTranscript> finish;
};

class ScriptedStreamingModel : public StreamingRecognizerModel {
public:
    explicit ScriptedStreamingModel(std::vector<ScriptedStream> streams) : streams_(std::move(streams)) {}

    std::unique_ptr<StreamingSession> makeSession(const std::string& language,
                                                  const std::optional<WordBoosting>& boosting) override;

    struct Opened {
        std::string language;
        std::optional<WordBoosting> boosting;
    };
    std::vector<Opened> opened() const;

private:
    mutable std::mutex lock_;
    std::vector<ScriptedStream> streams_;
    std::vector<Opened> opened_;
};

// A Whisper transcriber answering one text per call, in order ("" past the end).
class ScriptedWhisperModel : public WhisperModel {
public:
    explicit ScriptedWhisperModel(std::vector<std::string> texts) : texts_(std::move(texts)) {}

    std::string transcribe(const std::vector<float>& audio, int sampleRate,
                           const std::optional<std::string>& language) override;

    struct Call {
        std::size_t samples;
        int sampleRate;
        std::optional<std::string> language;
    };
    std::vector<Call> calls() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
    std::vector<Call> calls_;
};

}  // namespace cantavo::testing
