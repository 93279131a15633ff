#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/SerialQueue.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "engines/EnginePipeline.h"
#include "engines/LLMEngine.h"
#include "engines/TranslationEngine.h"
#include "language/FromLanguageCheck.h"
#include "language/Languages.h"
#include "language/ScriptureSteps.h"
#include "log/DiagnosticLog.h"
#include "pipeline/CaptionRun.h"
#include "pipeline/PipelineEvents.h"
#include "pipeline/ScriptureMatcher.h"
#include "pipeline/recognition/LineAssembler.h"
#include "pipeline/recognition/PipelineDiagnostics.h"

namespace cantavo {

class MainExecutor;
class Recognizer;
class StreamingRecognizerModel;
class TranslationStage;
class VoiceActivityModel;
struct PreparedSermon;

// The caption pipeline: the one object through which a captioning session, the engine set and the
// replay use recognition and translation. It runs the recognition stage (the line assembler) and
// the translation stage (the caption translator) on a serial queue each, so that a translation in
// progress never holds up recognition, and reports what happened as events, delivered one at a
// time and in order on the main executor to one event sink.
//
// Every operation may be called from any thread and returns at once, except the ones that return a
// task, which resume their caller once the queue work they wait for has run. The sink is set and
// called on the main executor.
//
// Audio waits for the recognition queue at most kBacklogLimitSamples (30 s): when recognition falls
// further behind, the oldest audio still waiting is dropped, and the operator and the log are told
// how much when recognition reaches the gap.
class PipelineEngine : public EnginePipeline {
public:
    // The events it reports (pipeline/PipelineEvents.h).
    using TranslationDetail = cantavo::TranslationDetail;
    using Event = PipelineEvent;
    using EventSink = std::function<void(const Event&)>;

    // Audio waiting for recognition beyond this (30 s) is dropped, oldest first.
    static constexpr std::int64_t kBacklogLimitSamples = 480'000;

    // What the engine writes and reads of the world; tests give their own.
    struct Context {
        DiagnosticLog log;              // category "pipeline", and the session log behind it
        std::function<double()> clock;  // absolute time: seconds since 1 January 2001
        std::int64_t backlogLimitSamples = kBacklogLimitSamples;
        // Where the scripture steps of make() also hand each "Bible Lookup" line they write to the
        // session log (the replay prints them); none: the session log alone.
        std::function<void(const std::string&)> echo{};
        static Context standard();
    };

    PipelineEngine(std::unique_ptr<LineAssembler> assembler, std::unique_ptr<TranslationStage> captions,
                   MainExecutor& main, Context context = Context::standard());
    // The engine of a captioning application: the standard streaming recognizer over `asr` (and a
    // second one over the same model as the fallback), the voice detector over `vad`, no audio saved;
    // the recognition stage made with `recognition`.
    static std::shared_ptr<PipelineEngine> make(
        std::shared_ptr<StreamingRecognizerModel> asr, std::unique_ptr<TranslationStage> captions,
        std::shared_ptr<VoiceActivityModel> vad, MainExecutor& main, Context context = Context::standard(),
        LineAssembler::Context recognition = LineAssembler::Context::standard());
    // Finishes the work queued on both queues; events not yet delivered are dropped.
    ~PipelineEngine() override;
    PipelineEngine(const PipelineEngine&) = delete;
    PipelineEngine& operator=(const PipelineEngine&) = delete;

    // The sink of every event from now on, or none (events are then dropped). Main executor only.
    void setOnEvent(EventSink sink);

    // One chunk of 16 kHz mono input; `raised`: the operator's input gain amplifies now.
    void push(std::vector<float> samples, bool raised);
    // Begins a session with the run's settings, which hold for every line of it, and gives the run's
    // number (1, 2, ...): every event of it carries that number.
    std::uint64_t start(CaptionRun run);
    // Ends the session; what the recognition stage still holds is shown and translated after.
    void stop();

    void setVocabulary(std::vector<std::string> terms);
    void setSermonPrep(std::shared_ptr<const PreparedSermon> prep);
    // The scripture steps of the transcript corrector: they keep corrections from naming books the
    // heard line does not, find the verses a line names and caption a verse read aloud.
    void setScriptureSteps(std::shared_ptr<const ScriptureSteps> steps);
    // Installs a scripture matcher over the library (when it holds a version), or none.
    void useBible(std::shared_ptr<const ScriptureLibrary> library, bool on, std::optional<std::string> korean,
                  std::optional<std::string> english, bool queues);
    // Changes one chosen version of the installed matcher; nothing without one.
    void setBibleVersion(const std::string& version, ScriptureMatcher::Language language);
    const std::shared_ptr<ScriptureMatcher>& bible() const { return bible_; }

    // The engines, as the engine set installs them.
    void setRecognizer(std::shared_ptr<Recognizer> recognizer) override;
    Task<void> installAdvanced(LLMEngine engine) override;
    Task<void> installHighPerformance(LLMEngine engine) override;
    void select(TranslationEngine engine) override;

    // Runs the standard engine, and the advanced one when installed, once.
    Task<void> warmUp();
    // Resumes once everything queued on both queues before the call has run (its events are queued
    // to the main executor, not necessarily delivered).
    Task<void> waitUntilIdle();
    // Resumes once everything queued for recognition before the call has run.
    Task<void> waitUntilRecognized();

private:
    // A pushed chunk waiting for the recognition queue.
    struct Chunk {
        std::vector<float> samples;
        std::int64_t length = 0;
        double enqueued = 0;
        bool raised = false;
        bool dropped = false;
    };
    struct Delivery {
        EventSink sink;
    };

    void recognizeNext();
    void reportSkipped();
    void handle(std::vector<LineAssembler::Event> events);
    // Reports an event of the run `run`.
    void report(Event event, std::uint64_t run);
    void show(const LineAssembler::Line& line);
    void translateLine(const LineAssembler::Line& line, const CaptionRun& run, std::uint64_t number);
    void showScripture(const LineAssembler::ScriptureLine& line, std::uint64_t number);
    void keepAsContext(const std::string& text, TargetLanguage target, double end);

    std::unique_ptr<LineAssembler> assembler_;    // recognition queue only
    std::unique_ptr<TranslationStage> captions_;  // translation queue only
    MainExecutor& main_;
    Context context_;
    DiagnosticLog& log_;
    std::shared_ptr<Delivery> delivery_;  // main executor only; reports hold a weak handle
    std::shared_ptr<ScriptureMatcher> bible_;

    std::mutex backlogLock_;
    std::deque<Chunk> backlog_;           // pushed chunks whose turn on the recognition queue has not come
    std::size_t droppedFront_ = 0;        // how many at the front of the backlog were dropped
    std::int64_t waitingSamples_ = 0;     // samples of the chunks in the backlog not dropped
    std::atomic<std::uint64_t> runs_{0};  // runs begun by start()
    std::int64_t skipped_ = 0;            // dropped samples recognition has not yet stepped over (its queue only)
    // The run recognition is in and its number (its queue only). A line takes both along to
    // translation, so that it is translated with its own run's pack, timed by its own run's recorder
    // and reported as its own run's even when the next run has started by then.
    CaptionRun run_;
    std::uint64_t recognitionRun_ = 0;

    // Destroyed first, recognition before translation: each finishes its queued work while
    // everything that work uses still exists.
    SerialQueue translationQueue_;
    SerialQueue recognitionQueue_;
};

}  // namespace cantavo
