#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Time.h"
#include "core/Uuid.h"
#include "language/FromLanguageCheck.h"
#include "language/Languages.h"
#include "language/ScriptureSteps.h"
#include "language/TranscriptCorrector.h"
#include "log/DiagnosticLog.h"
#include "pipeline/PipelineEvents.h"
#include "pipeline/recognition/FragmentMerger.h"
#include "pipeline/recognition/InputLeveler.h"
#include "pipeline/recognition/PipelineDiagnostics.h"
#include "pipeline/recognition/SpeechAccounting.h"
#include "pipeline/recognition/StickyAutoFilter.h"
#include "pipeline/recognition/UtteranceSegmenter.h"
#include "pipeline/recognition/VoiceWindows.h"

namespace cantavo {

class LanguageIdentification;
class Recognizer;
class RecognizerSession;
class ScriptureMatcher;
class SoundMinuteLog;
class VoiceDetector;
struct DecodeReport;

// The recognition stage of the caption pipeline. Every 16 kHz mono chunk of a captioning run
// passes through push(): the chunk is leveled, scored by the voice detector window by window, fed to
// the open recognizer session, and cut into utterances by the segmenter. Each utterance is
// finalized into text, cleaned of what recognizers invent, routed by the run's spoken language and
// published as caption lines, noted as the interpreter's words, held to join the next line, or
// dropped with a logged reason. A recognizer that fails is replaced by the fallback where the
// failure says the enhanced engine cannot run; a session that cannot be opened is tried again.
//
// Everything the stage has to tell leaves it as the events each entry point returns, in the order
// they arose. The stage has no lock and no thread: its owner calls it on one serial queue only.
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
        DiagnosticLog log;                       // category "pipeline", and the session log behind it
        SoundMinuteLog* soundMinutes = nullptr;  // the per-minute record of sound and captions
        std::function<double()> clock;           // absolute time: seconds since 1 January 2001
        std::function<Date()> date;              // the calendar date, for the names of capture files
        std::filesystem::path captureFile;       // the first 20 s of a run's input, when audio is saved
        std::filesystem::path emptyUtteranceFolder;
        // The application's: the shared logs, the system clock and "Cantavo/last-input.wav" and
        // "Cantavo/empty-utterances" in the caches folder.
        static Context standard();
    };

    // A session that cannot be opened is tried again after this much audio (1 s).
    static constexpr std::int64_t kSessionRetrySamples = 16'000;

    // `savesAudio` writes the first 20 s of each run's input and the audio of empty utterances to
    // private files: a debugging aid, off in every normal run. `fallback` takes over when the
    // enhanced engine cannot run any more.
    LineAssembler(std::shared_ptr<Recognizer> recognizer, std::shared_ptr<VoiceDetector> voice, bool savesAudio,
                  std::shared_ptr<Recognizer> fallback, Context context = Context::standard());
    ~LineAssembler();
    LineAssembler(const LineAssembler&) = delete;
    LineAssembler& operator=(const LineAssembler&) = delete;

    // Begins a run: every per-run state starts again and a recognizer session opens.
    std::vector<Event> start(SourceLanguage source, TargetLanguage target);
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
    bool hasDeferredSession() const { return deferredSession_ != nullptr; }
    void runDeferred();
    void reportSettled();
    // The events collected since the last drain, in order; empties the list.
    std::vector<Event> drainEvents();

    const std::shared_ptr<Recognizer>& recognizer() const { return recognizer_; }
    // The recognizer of the sessions opened from now on (the open one keeps its own); while a run
    // is on, it begins the run with the run's source.
    void setRecognizer(std::shared_ptr<Recognizer> recognizer);
    bool running() const { return running_; }
    SourceLanguage source() const { return source_; }
    TranscriptCorrector& corrector() { return corrector_; }
    // The scripture matcher of the run's lines, or none; the corrector recognises verses with it.
    void setScripture(std::shared_ptr<ScriptureMatcher> scripture);

    // True when a language guess is sure the text is another language than English.
    static bool isNotEnglish(std::string_view text);
    // True when the text flows with Korean syllables that begin with ㄹ, as speaking in tongues does.
    static bool isTongues(std::string_view text);

private:
    // What the utterance being finalized became, for its log line.
    struct Filed {
        int koreanChars = 0;
        int interpreterChars = 0;
        bool held = false;
        std::optional<std::string> none;  // why it gave no line
    };

    void emit(Event event) { events_.push_back(std::move(event)); }
    // Recognized text enters the stage here: made valid UTF-8 once, so every event carries valid text.
    static std::optional<std::string> entered(std::optional<std::string> text);
    std::int64_t position() const;
    double seconds() const;

    // Sessions and utterances.
    void openSession();
    std::unique_ptr<RecognizerSession> newSession();
    void sessionOpened(std::unique_ptr<RecognizerSession> session);
    void sessionFailed(const std::exception& error);
    void feedSession(std::span<const float> piece, std::int64_t firstSample);
    void examineWindows(std::span<const float> chunk, std::int64_t chunkStart);
    void recordInput(std::span<const float> raw, double enqueued);
    void finalizeUtterance();
    void endUtterance();
    void route(const std::string& text);
    void emptyUtterance();
    void recordTiming(double t0, int windows);
    void discardIdleSession();
    void commit(const std::string& text);
    std::string languageLabel() const;

    // Publishing.
    void publish(const std::string& text);
    void showMentions(const std::vector<ScriptureMention>& mentions, const std::string& spoken, SourceLanguage source,
                      TargetLanguage target, double at);
    void noteInterpretation(const std::string& text, bool wholeUtterance);
    void noteKoreanInterpretation(const std::string& text);
    void logUtterance(const DecodeReport* report);
    void emitLine(const std::string& text, const std::string& recognized, SourceLanguage source, TargetLanguage target,
                  double start, double end, bool translates);

    // Fallback, retries and captures.
    bool fallBack(const std::exception& error);
    std::optional<std::string> decodeAgain();
    std::optional<std::string> decodeAsEnglish(const std::vector<float>& audio, bool again);
    void writeCaptureDump();
    void saveEmptyUtterance();

    std::shared_ptr<Recognizer> recognizer_;
    bool running_ = false;
    std::shared_ptr<VoiceDetector> voice_;
    bool savesAudio_;
    Context context_;
    DiagnosticLog& log_;
    std::vector<Event> events_;
    SourceLanguage source_ = SourceLanguage::autoDetect;
    TargetLanguage selectedTarget_ = TargetLanguage::english;
    std::unique_ptr<RecognizerSession> session_;
    std::shared_ptr<Recognizer> sessionRecognizer_;  // keeps the open session's recognizer alive
    VoiceWindows windows_;
    UtteranceSegmenter segmenter_;
    InputLeveler leveler_;
    std::string lastPartial_;
    int utteranceSpeechWindows_ = 0;
    int utteranceWindows_ = 0;
    TranscriptCorrector corrector_;
    std::shared_ptr<ScriptureMatcher> scripture_;
    int emptyUtterancesInARow_ = 0;
    FragmentMerger fragments_;
    StickyAutoFilter sticky_;
    PipelineDiagnostics diagnostics_;
    QuietLogThrottle logThrottle_;
    std::vector<float> captureDump_;
    std::vector<float> utteranceAudio_;
    std::int64_t audioSamples_ = 0;
    std::optional<std::int64_t> cutSample_;  // while an utterance cut inside a chunk is finalized
    std::optional<std::int64_t> lineStartSample_;
    std::optional<std::int64_t> utteranceStartSample_;
    int settledMinute_ = 0;
    bool koreanPublished_ = false;
    std::vector<std::string> openingEnglish_;
    std::shared_ptr<Recognizer> fallback_;
    std::optional<std::int64_t> lastRecognitionMs_;
    std::optional<std::string> decodedLanguage_;
    Filed filed_;
    SpeechAccounting accounting_;
    FromLanguageCheck fromCheck_{SourceLanguage::autoDetect};
    std::shared_ptr<LanguageIdentification> heard_;
    std::unique_ptr<RecognizerSession> deferredSession_;
    std::shared_ptr<Recognizer> deferredRecognizer_;
    CutPause cutPause_;
    std::optional<double> lastSpeechEnd_;
    // A session that could not be opened: when it was last tried, and the failure last reported.
    std::optional<std::int64_t> lastOpenAttempt_;
    std::optional<std::string> openFailure_;
    int openFailures_ = 0;
    std::vector<float> sessionChunk_;  // the piece of a chunk handed to the session
};

// The test an English retry's text must pass to stand for an empty utterance.
namespace EmptyUtteranceRetry {
// False when the text holds any Hangul (syllables or jamo); otherwise true from two ASCII letters on.
bool accepts(std::string_view text);
}  // namespace EmptyUtteranceRetry

}  // namespace cantavo
