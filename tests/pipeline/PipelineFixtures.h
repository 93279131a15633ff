#pragma once
// What the tests of the line assembler and the pipeline engine share: a session log read back as
// its file, a line assembler over scripted engines, a scripted translation stage, scripture matcher
// and scripture steps, and readable forms of the events they produce.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "checks/SoundMinuteLog.h"
#include "core/MainExecutor.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/ScriptureMatcher.h"
#include "pipeline/recognition/LineAssembler.h"
#include "pipeline/translation/TranslationStage.h"
#include "support/BuiltInPack.h"
#include "support/ScriptedRecognizer.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

// A session log open on a file of the test's own, read back the way a later reader would.
class TestSessionLog {
public:
    explicit TestSessionLog(const std::filesystem::path& folder);
    ~TestSessionLog();

    SessionLog& log() { return log_; }
    DiagnosticLog pipelineLog() { return DiagnosticLog("pipeline", log_); }
    // Every line written so far, without its time stamp.
    std::vector<std::string> lines();
    // Every line written so far, as written: "[HH:mm:ss.SSS] text".
    std::vector<std::string> stampedLines();
    // True when some line reads exactly `line`.
    bool has(const std::string& line);
    // The lines that begin with `prefix`.
    std::vector<std::string> starting(const std::string& prefix);
    // Ends the session log and gives its closing summary ("Session stopped after ...").
    std::string summary();

private:
    SessionLog log_;
    SessionLog::LogRef file_;
    bool ended_ = false;
};

// An utterance the recognizer hears as `text`.
ScriptedUtterance says(std::string text);
// `count` utterances of `speech` speech windows (probability 0.9), each ended by a pause of 30
// windows (probability 0.1).
std::vector<float> utterances(int count, int speech = 20);

// A line assembler over a scripted recognizer and voice detector, writing to a test log.
struct AssemblerRig {
    AssemblerRig(std::vector<ScriptedUtterance> utterances, bool streams, std::vector<float> probabilities,
                 std::shared_ptr<ScriptedRecognizer> fallback = nullptr, bool savesAudio = false);

    // Pushes `windows` windows of input in chunks of `chunk` samples; the events, diagnostics left out.
    std::vector<LineAssembler::Event> feed(int windows, std::size_t chunk = 512);
    // Starts a run of the languages with the rig's pack and timing.
    std::vector<LineAssembler::Event> start(SourceLanguage source, TargetLanguage target = TargetLanguage::english);
    std::vector<LineAssembler::Event> stop();

    TempFolder temp;
    // The language pack of the runs started from now on.
    std::shared_ptr<const LanguagePack> pack = builtInPack();
    TestSessionLog sessionLog{temp / "Logs"};
    std::vector<std::pair<int, std::string>> minuteLines;  // what the minute log handed on
    std::shared_ptr<SoundMinuteLog> soundMinutes;          // the runs' minute log
    std::atomic<double> clock{800'000'000.0};              // absolute time, seconds
    std::atomic<double> tick{0};                           // how far each reading moves the clock on
    std::shared_ptr<ScriptedRecognizer> recognizer;
    std::shared_ptr<ScriptedVoiceDetector> voice;
    std::unique_ptr<LineAssembler> assembler;
    std::shared_ptr<CaptionTiming> timing;  // of the runs started from now on; none: not timed
};

// Without the diagnostics events, which every 2 s of input brings.
std::vector<LineAssembler::Event> withoutDiagnostics(std::vector<LineAssembler::Event> events);

// "partial: <text>", "line: <text> (<from>→<to>)" with " untranslated" when it is not translated,
// "interpreter: <text>" with " →<to>" when it has a target, "status: <text>", "diagnostics",
// "scripture: <text> | <caption or -> | <engine>", "verse: <reference>",
// "mismatch: heard <language> from <language>".
std::string describe(const LineAssembler::Event& event);
std::vector<std::string> describe(const std::vector<LineAssembler::Event>& events);
std::vector<LineAssembler::Line> linesOf(const std::vector<LineAssembler::Event>& events);

// Pipeline events with line ids numbered in the order lines first appear: "line#1: <text>",
// "translated#1: <caption> [<translator>, <ms> ms, <retries>, <fallback>]", "untranslated#1",
// "failed#1", "interpreter: <text>", "status: <text>", "partial: <text>", "verse: <reference>",
// "mismatch: heard <language> from <language>"; diagnostics left out.
std::vector<std::string> describe(const std::vector<PipelineEngine::Event>& events);

// A translation stage answering "<to>: <text>" as engine "T1", unless a test gives its own answer;
// it keeps a line per call, in order.
class ScriptedTranslation : public TranslationStage {
public:
    using Answer = std::function<CaptionResult(const std::string& text, SourceLanguage from, TargetLanguage to)>;

    CaptionResult translate(const std::string& text, SourceLanguage from, TargetLanguage to, double at) override;
    std::string translateStandard(const std::string& text, TargetLanguage to) override;
    void warmStandard() override;
    void warm(const LLMEngine& engine) override;
    std::string workingEngine() const override;
    void setPack(std::shared_ptr<const LanguagePack> pack) override;
    void resetContext() override;
    void refreshContext(TargetLanguage target, double at) override;
    void addInterpretation(const std::string& text, TargetLanguage target, double at) override;
    void addScripture(const std::string& text, const std::string& caption, TargetLanguage target, double at) override;
    void rememberUntranslated(const std::string& text, TargetLanguage target) override;
    std::optional<std::string> domainContext() const override;
    void setDomainContext(std::optional<std::string> context) override;
    std::optional<std::string> sermonContext(bool interpreted) const override;
    const LLMEngine* advanced() const override;
    void setAdvanced(LLMEngine engine) override;
    void setHighPerformance(LLMEngine engine) override;
    void setEngine(TranslationEngine engine) override;
    void setPrep(std::shared_ptr<const PreparedSermon> prep) override;
    void setBible(std::shared_ptr<ScriptureMatcher> bible) override;

    void answer(Answer answer);
    void setDomain(std::optional<std::string> domain);
    std::vector<std::string> calls() const;
    std::shared_ptr<ScriptureMatcher> bible() const;
    // The pack given last; none before any.
    std::shared_ptr<const LanguagePack> pack() const;
    // "<text> with <pack id>" for each translation, in order: the pack it was made with.
    std::vector<std::string> translatedWith() const;

private:
    void note(std::string call) const;
    mutable std::mutex lock_;
    mutable std::vector<std::string> calls_;
    Answer answer_;
    std::optional<std::string> domain_ = "sermon";
    std::optional<LLMEngine> advanced_;
    std::optional<LLMEngine> highPerformance_;
    TranslationEngine engine_ = TranslationEngine::standard;
    std::shared_ptr<ScriptureMatcher> bible_;
    std::shared_ptr<const LanguagePack> pack_;
    std::vector<std::string> translatedWith_;
};

// The scripture matcher of the tests: the versions a library holds and the chosen ones.
class ScriptedScripture : public ScriptureMatcher {
public:
    ScriptedScripture(bool queues, std::map<Language, std::string> chosen,
                      std::map<Language, std::vector<std::string>> versions);

    std::shared_ptr<HeardScripture> heard() const override;
    bool queues() const override;
    std::optional<std::string> captionVersion(Language language) const override;
    void choose(Language language, const std::string& version) override;
    // The scripted library holds no verse texts: no line reads one.
    std::optional<VerseMatch> match(const std::string&) override;
    std::optional<VerseText> matchEnglish(const std::string&) override { return std::nullopt; }
    void echo(const std::string& message) override;

    std::map<Language, std::string> chosen() const;
    std::vector<std::string> echoes() const;

private:
    mutable std::mutex lock_;
    bool queues_;
    std::map<Language, std::string> chosen_;
    std::map<Language, std::vector<std::string>> versions_;
    std::vector<std::string> echoes_;
};

class ScriptedBibleLibrary : public ScriptureLibrary {
public:
    explicit ScriptedBibleLibrary(std::map<ScriptureMatcher::Language, std::vector<std::string>> versions)
        : versions_(std::move(versions)) {}
    bool hasVersions() const override { return !versions_.empty(); }
    std::shared_ptr<ScriptureMatcher> matcher(bool on, std::map<ScriptureMatcher::Language, std::string> chosen,
                                              bool queues) const override;

private:
    std::map<ScriptureMatcher::Language, std::vector<std::string>> versions_;
};

// Scripture steps that name the verses of a table: a line holding a key names its mentions; a
// line holding "(repeat)" reads verses already shown.
class ScriptedScriptureSteps : public ScriptureSteps {
public:
    explicit ScriptedScriptureSteps(std::map<std::string, std::vector<ScriptureMention>> mentions)
        : mentions_(std::move(mentions)) {}

    std::set<int> books(const std::string&, const LanguagePack&) const override { return {}; }
    std::string dropUnexplained(const std::string&, const std::set<int>&, const std::string& proposed,
                                const LanguagePack&) const override {
        return proposed;
    }
    std::vector<std::string> passages(const PreparedSermon&) const override { return {}; }
    std::vector<ScriptureMention> hear(HeardScripture&, const std::string& text, double,
                                       const std::vector<std::string>&, const std::string&,
                                       const std::set<int>&) const override;
    std::optional<VerseReading> readAloud(const std::string& text, double, const PreparedSermon*, HeardScripture*,
                                          const LanguagePack&) const override;
    std::string reference(const VerseMatch&) const override { return "John 3:16"; }

private:
    std::map<std::string, std::vector<ScriptureMention>> mentions_;
};

// A pipeline engine over a line assembler on scripted engines and a scripted translation stage,
// reporting to a manual main executor.
struct EngineRig {
    struct Options {
        std::shared_ptr<VoiceDetector> voice;  // instead of the scripted detector of the probabilities
        std::shared_ptr<ScriptureSteps> scripture;
        std::int64_t backlogLimitSamples = PipelineEngine::kBacklogLimitSamples;
    };
    // `stage`: the translation stage in place of the scripted one (`translation` is then none).
    EngineRig(std::vector<ScriptedUtterance> utterances, bool streams, std::vector<float> probabilities,
              Options options, std::unique_ptr<TranslationStage> stage = nullptr);
    EngineRig(std::vector<ScriptedUtterance> utterances, bool streams, std::vector<float> probabilities)
        : EngineRig(std::move(utterances), streams, std::move(probabilities), Options{}) {}
    ~EngineRig();

    // Collects every event from now on.
    void listen();
    // Runs the main executor until both queues have done what was queued so far and its events are in.
    void idle();
    // Pushes `windows` windows of input, 512 samples a chunk.
    void feed(int windows);
    // A run of the languages with the rig's pack and timing.
    CaptionRun run(SourceLanguage source, TargetLanguage target) const;
    std::vector<std::string> described() { return describe(events); }

    TempFolder temp;
    TestSessionLog sessionLog{temp / "Logs"};
    std::shared_ptr<SoundMinuteLog> soundMinutes = std::make_shared<SoundMinuteLog>(SoundMinuteLog::Sink{});
    ManualExecutor main;
    std::atomic<double> clock{800'000'000.0};
    std::shared_ptr<ScriptedRecognizer> recognizer;
    ScriptedTranslation* translation = nullptr;  // owned by the engine; none for a stage of the test's
    std::shared_ptr<PipelineEngine> engine;
    std::vector<PipelineEngine::Event> events;
    std::shared_ptr<const LanguagePack> pack = builtInPack();  // of the runs made from now on
    std::shared_ptr<CaptionTiming> timing;                     // of the runs made from now on; none: not timed
};

// A stand-in for a type another subsystem defines, for code that only passes it on.
template <class T>
std::shared_ptr<T> opaque() {
    static int identity;
    return std::shared_ptr<T>(std::shared_ptr<int>(), reinterpret_cast<T*>(&identity));
}

}  // namespace cantavo::testing
