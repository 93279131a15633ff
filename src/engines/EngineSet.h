#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "engines/Engine.h"
#include "engines/EnginePipeline.h"
#include "engines/EngineSetState.h"
#include "engines/LLMEngine.h"
#include "engines/LoadTimer.h"
#include "engines/SpeechEngine.h"
#include "engines/TranslationEngine.h"

namespace cantavo {

class Recognizer;

// The session controller's one record of the speech and translation engines: what the operator
// chose, where each group of engines stands, which engine serves now, and the names the session
// log and the subtitle companion give them. It loads through injected loaders, standard engines
// first, the chosen higher ones in the background, and hands each engine to the caption pipeline
// as it becomes ready. A load that needs the network while this computer is offline waits and is
// tried again when it is back online.
//
// Lives on the main executor: every member is called there. Made shared, because status relays,
// the files fetch and the back-online retry hold it weakly, and its background loads hold it.
class EngineSet : public std::enable_shared_from_this<EngineSet> {
public:
    using State = EngineSetState;
    // Receives the status texts of a load; may be called from any thread.
    using Status = std::function<void(const std::string&)>;
    // The status line: a text shows it, none clears it.
    using OnStatus = std::function<void(const std::optional<std::string>&)>;

    // The base engines once loaded: the caption pipeline built around them and the standard recognizer.
    struct Base {
        std::shared_ptr<EnginePipeline> pipeline;
        std::shared_ptr<Recognizer> standardSpeech;
    };

    // The loads the session controller gives the set; all are called on the main executor.
    struct Loaders {
        // Loads the base engines and builds the pipeline with the given advanced model (if any) for
        // the tier chosen at that moment, warmed up.
        std::function<Task<Base>(std::optional<LLMEngine> advanced, Status status)> base;
        std::function<Task<LLMEngine>(Status status)> advanced;
        std::function<Task<LLMEngine>(Status status)> highPerformance;
        std::function<Task<std::shared_ptr<Recognizer>>(Status status)> enhancedSpeech;
        // Optional: fetches the high-performance model's files ahead of its load.
        std::function<Task<void>(Status status)> highPerformanceFiles;
        // Runs the action on the main executor each time this computer comes back online.
        std::function<void(std::function<void()> action)> whenOnline;
        // Tells the connectivity watch that a load failed for want of the network.
        std::function<void(std::exception_ptr error)> offline;
        // A load finished: "standard", "advanced", "highPerformance" or "whisper", and its timer.
        std::function<void(const std::string& name, const LoadTimer& timer)> loaded;
        // Optional: whether the enhanced engine's last load put its models on the GPU (the model
        // loader's enhancedOnGPU()); none, or not given: not on the GPU.
        std::function<std::optional<bool>()> enhancedOnGPU;
    };

    static std::shared_ptr<EngineSet> make(MainExecutor& executor, TranslationEngine translation, SpeechEngine speech,
                                           bool highPerformanceSupported, Loaders loaders);
    EngineSet(const EngineSet&) = delete;
    EngineSet& operator=(const EngineSet&) = delete;

    // The choices. A different value starts what it needs (and a translation change tells the
    // pipeline the chosen tier); the same value does nothing. Nothing is ever unloaded.
    TranslationEngine translation() const { return translation_; }
    void setTranslation(TranslationEngine engine);
    SpeechEngine speech() const { return speech_; }
    void setSpeech(SpeechEngine engine);
    bool highPerformanceSupported() const { return highPerformanceSupported_; }

    const State& base() const { return base_.get(); }
    const State& advanced() const { return advanced_.get(); }
    const State& highPerformance() const { return highPerformance_.get(); }
    const State& enhancedSpeech() const { return enhancedSpeech_.get(); }
    // The base load's progress line, and the description of its last failure.
    const std::optional<std::string>& progress() const { return progress_.get(); }
    const std::optional<std::string>& baseError() const { return baseError_.get(); }

    // Observers of the fields above; each is told only of a change of value.
    Signal<TranslationEngine>& translationChanged() { return translation_.changed; }
    Signal<SpeechEngine>& speechChanged() { return speech_.changed; }
    Signal<State>& baseChanged() { return base_.changed; }
    Signal<State>& advancedChanged() { return advanced_.changed; }
    Signal<State>& highPerformanceChanged() { return highPerformance_.changed; }
    Signal<State>& enhancedSpeechChanged() { return enhancedSpeech_.changed; }
    Signal<std::optional<std::string>>& progressChanged() { return progress_.changed; }
    Signal<std::optional<std::string>>& baseErrorChanged() { return baseError_.changed; }

    void setOnStatus(OnStatus onStatus);

    std::shared_ptr<EnginePipeline> pipeline() const { return pipeline_; }
    std::shared_ptr<Recognizer> standardSpeech() const { return standardSpeech_; }
    std::shared_ptr<Recognizer> enhancedRecognizer() const { return enhancedRecognizer_; }

    // The tier that translates now, and the speech engine that recognizes now.
    TranslationEngine effectiveTranslation() const;
    SpeechEngine effectiveSpeech() const;
    // Loading has come to rest for the current choices.
    bool settled() const;
    // "Advanced (T2), still loading: Standard meanwhile", "Enhanced (S2), on the GPU (test)" ...
    std::string translationName() const;
    std::string speechName() const;
    // The part of a name that says what serves in place of an engine that is not ready.
    static std::string suffix(const State& state, std::string_view meanwhile);

    // Brings up the base engines (the advanced model first when the tier needs it, the
    // high-performance files fetched beside them), then the chosen higher engines in the
    // background. Does nothing unless the base engines are not needed yet or wait for the internet.
    // Never fails.
    Task<void> load();
    // The enhanced engine's health watch stopped it: it is marked failed and the standard
    // recognizer put back. False (and nothing changed) when it had failed already.
    bool stopEnhancedSpeech();

private:
    EngineSet(MainExecutor& executor, TranslationEngine translation, SpeechEngine speech, bool highPerformanceSupported,
              Loaders loaders);

    using Setter = void (EngineSet::*)(State);
    bool onGPU() const;
    void setBase(State state) { base_.set(std::move(state)); }
    void setAdvanced(State state) { advanced_.set(std::move(state)); }
    void setHighPerformance(State state) { highPerformance_.set(std::move(state)); }
    void setEnhancedSpeech(State state) { enhancedSpeech_.set(std::move(state)); }

    void applySpeech();
    void loadChosen();
    bool fetchHighPerformanceFiles();
    void loadAdvanced();
    void loadHighPerformance();
    void loadEnhancedSpeech();
    // A background load's work answers whether it kept what it loaded: false when the engine was
    // stopped meanwhile and the load is discarded.
    using Work = std::function<Task<bool>(std::shared_ptr<EngineSet>, Status)>;
    void background(std::string name, std::function<bool(const EngineSet&)> wanted, Work work,
                    std::function<void(EngineSet&, std::exception_ptr)> failed);
    void failed(std::exception_ptr error, Engine engine, Setter set);
    void registerRetry();
    void backOnline();
    void status(const std::optional<std::string>& text);
    // A status callback safe from any thread: notes the text on the timer, then shows it on the
    // main executor while the set exists.
    Status relay(std::shared_ptr<LoadTimer> timer, std::function<void(EngineSet&, const std::string&)> show);

    static Task<void> runBackground(std::shared_ptr<EngineSet> self, std::string name,
                                    std::function<bool(const EngineSet&)> wanted, Work work,
                                    std::function<void(EngineSet&, std::exception_ptr)> failed);
    static Task<void> fetchFiles(std::weak_ptr<EngineSet> weak, std::function<Task<void>(Status)> fetch, Status status);
    static Task<void> loadAgain(std::shared_ptr<EngineSet> self);
    static Task<bool> advancedWork(std::shared_ptr<EngineSet> self, Status status);
    static Task<bool> highPerformanceWork(std::shared_ptr<EngineSet> self, Status status);
    static Task<bool> enhancedSpeechWork(std::shared_ptr<EngineSet> self, Status status);

    MainExecutor& executor_;
    Property<TranslationEngine> translation_;
    Property<SpeechEngine> speech_;
    const bool highPerformanceSupported_;
    Property<State> base_;
    Property<State> advanced_;
    Property<State> highPerformance_;
    Property<State> enhancedSpeech_;
    Property<std::optional<std::string>> progress_;
    Property<std::optional<std::string>> baseError_;
    OnStatus onStatus_;
    Loaders loaders_;
    std::shared_ptr<EnginePipeline> pipeline_;
    std::shared_ptr<Recognizer> standardSpeech_;
    std::shared_ptr<Recognizer> enhancedRecognizer_;
    std::optional<LLMEngine> firstAdvanced_;
    bool retryRegistered_ = false;
    std::optional<TaskHandle<void>> highPerformanceFiles_;
};

}  // namespace cantavo
