#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/BoundThread.h"
#include "core/Time.h"
#include "language/TranscriptCorrector.h"
#include "log/DiagnosticLog.h"
#include "pipeline/CaptionRun.h"
#include "pipeline/PipelineEvents.h"
#include "pipeline/recognition/AudioCaptures.h"
#include "pipeline/recognition/InputLeveler.h"
#include "pipeline/recognition/LinePublisher.h"
#include "pipeline/recognition/LineRouter.h"
#include "pipeline/recognition/PipelineDiagnostics.h"
#include "pipeline/recognition/RecognitionRun.h"
#include "pipeline/recognition/RecognizerSessions.h"
#include "pipeline/recognition/TranscriptFilter.h"
#include "pipeline/recognition/UtteranceSegmenter.h"
#include "pipeline/recognition/UtteranceSummary.h"
#include "pipeline/recognition/VoiceWindows.h"

namespace cantavo {

class Recognizer;
class ScriptureMatcher;
class VoiceDetector;

// The recognition stage of the caption pipeline. Every 16 kHz mono chunk of a captioning run
// passes through push(): the chunk is leveled, scored by the voice detector window by window, fed to
// the open recognizer session, and cut into utterances by the segmenter. Each utterance is
// finalized into text, cleaned of what recognizers invent, routed by the run's spoken language and
// published as caption lines, noted as the interpreter's words, held to join the next line, or
// dropped with a logged reason. A recognizer that fails is replaced by the fallback where the
// failure says the enhanced engine cannot run; a session that cannot be opened is tried again.
//
// Everything the stage has to tell leaves it as the events each entry point returns, in the order
// they arose. The stage has no lock and no thread: its owner calls it on one serial queue only, and
// a checked build stops when any thread other than its first caller calls it.
//
// The assembler drives the run through its parts: the recognizer sessions, the transcript filter,
// the line router with the line publisher behind it, the utterance summary and the audio
// captures, all sharing the run's facts (RecognitionRun).
class LineAssembler {
public:
    // The events of the stage (pipeline/PipelineEvents.h).
    using Line = RecognitionEvents::Line;
    using ScriptureLine = RecognitionEvents::ScriptureLine;
    using Partial = RecognitionEvents::Partial;
    using Interpreter = RecognitionEvents::Interpreter;
    using Status = RecognitionEvents::Status;
    using Diagnostics = RecognitionEvents::Diagnostics;
    using VerseNamed = RecognitionEvents::VerseNamed;
    using FromMismatch = RecognitionEvents::FromMismatch;
    using Event = RecognitionEvents::Event;

    // Where the stage writes and what it reads of the world; tests give their own.
    struct Context {
        DiagnosticLog log;                  // category "pipeline", and the session log behind it
        std::function<double()> clock;      // absolute time: seconds since 1 January 2001
        std::function<Date()> date;         // the calendar date, for the names of capture files
        std::filesystem::path captureFile;  // the first 20 s of a run's input, when audio is saved
        std::filesystem::path emptyUtteranceFolder;
        // The application's: the shared logs, the system clock and "Cantavo/last-input.wav" and
        // "Cantavo/empty-utterances" in the caches folder.
        static Context standard();
    };

    // `savesAudio` writes the first 20 s of each run's input and the audio of empty utterances to
    // private files: a debugging aid, off in every normal run. `fallback` takes over when the
    // enhanced engine cannot run any more.
    LineAssembler(std::shared_ptr<Recognizer> recognizer, std::shared_ptr<VoiceDetector> voice, bool savesAudio,
                  std::shared_ptr<Recognizer> fallback, Context context = Context::standard());
    ~LineAssembler();
    LineAssembler(const LineAssembler&) = delete;
    LineAssembler& operator=(const LineAssembler&) = delete;

    // Begins a run: every per-run state starts again, the run's settings hold until the next start
    // and a recognizer session opens.
    std::vector<Event> start(const CaptionRun& run);
    // One chunk of input. `enqueued`: when it was queued (absolute time), for the queue delay;
    // `raised`: the operator's input gain amplifies now, which raises the leveler's target.
    std::vector<Event> push(std::vector<float> samples, double enqueued, bool raised);
    // Input that was never examined because recognition fell behind and dropped it: the utterance
    // in progress ends where the audio broke off, and the run's clock moves on by the gap.
    std::vector<Event> skip(std::int64_t samples);
    // Ends the run: the utterance in progress is finalized, deferred work runs, a held fragment is
    // published and lines still held by the automatic-language filter are dropped.
    std::vector<Event> stop();

    // Work a finalized session still owes (its deferred interpreter English), and what it settles.
    bool hasDeferredSession() const;
    void runDeferred();
    void reportSettled();
    // The events collected since the last drain, in order; empties the list.
    std::vector<Event> drainEvents();

    const std::shared_ptr<Recognizer>& recognizer() const;
    // The recognizer of the sessions opened from now on (the open one keeps its own); while a run
    // is on, it begins the run with the run's source.
    void setRecognizer(std::shared_ptr<Recognizer> recognizer);
    bool running() const;
    SourceLanguage source() const;
    TranscriptCorrector& corrector();
    // The scripture matcher of the run's lines, or none; the corrector recognises verses with it.
    void setScripture(std::shared_ptr<ScriptureMatcher> scripture);

private:
    // Sessions and utterances.
    void openSession();
    void discardIdleSession();
    void endUtterance();
    void finalizeUtterance();
    void filterAndRoute(const std::string& text);
    void emptyUtterance();
    void recordTiming(double t0, int windows);
    // Input.
    void recordInput(std::span<const float> raw, double enqueued);
    void examineWindows(std::span<const float> chunk, std::int64_t chunkStart);
    void feedSession(std::span<const float> piece, std::int64_t firstSample);

    Context context_;
    DiagnosticLog& log_;
    BoundThread thread_;  // the pipeline's recognition queue, learnt from the first call
    RecognitionRun run_;
    TranscriptCorrector corrector_;
    std::shared_ptr<VoiceDetector> voice_;
    VoiceWindows windows_;
    UtteranceSegmenter segmenter_;
    InputLeveler leveler_;
    PipelineDiagnostics diagnostics_;
    QuietLogThrottle logThrottle_;
    RecognizerSessions sessions_;
    TranscriptFilter filter_;
    LinePublisher publisher_;
    LineRouter router_;
    UtteranceSummary summary_;
    AudioCaptures captures_;
    CutPause cutPause_;  // the pause and the rule of the segmenter's last cut
    int settledMinute_ = 0;
    int emptyUtterancesInARow_ = 0;
};

}  // namespace cantavo
