#pragma once
// Where the session controller's engines come from: the loads of the base engines and the caption
// pipeline around them, of the higher translation tiers and of the enhanced speech engine. The
// controller wraps them into the engine set's loaders (its own steps around the base load: the
// vocabulary, the sermon, the event sink, warming up). Tests give scripted loads.
#include <functional>
#include <memory>
#include <optional>

#include "core/Task.h"
#include "engines/EngineSet.h"
#include "engines/LLMEngine.h"
#include "engines/TranslationEngine.h"

namespace cantavo {

class EngineLoader;
class EnhancedSpeechPreparation;
class KoreanRecovery;
class LanguagePack;
class MainExecutor;
class PipelineEngine;
class Recognizer;
class Settings;
class SpeakerSeparation;
class SpeechRuntime;
class WhisperPipeline;

namespace controller {

struct EngineLoads {
    // The base engines, before the controller's steps: the pipeline made for the tier chosen at that
    // moment with the advanced engine given (none when none was loaded), and the standard recognizer.
    struct BaseParts {
        std::shared_ptr<PipelineEngine> pipeline;
        std::shared_ptr<Recognizer> standardSpeech;
    };
    // `pack`: the language pack the translator prompts with until a run gives its own.
    std::function<Task<BaseParts>(std::optional<LLMEngine> advanced, TranslationEngine tier,
                                  std::shared_ptr<const LanguagePack> pack, EngineSet::Status status)>
        base;
    std::function<Task<LLMEngine>(EngineSet::Status status)> advanced;
    std::function<Task<LLMEngine>(EngineSet::Status status)> highPerformance;
    std::function<Task<std::shared_ptr<Recognizer>>(EngineSet::Status status)> enhancedSpeech;
    std::function<Task<void>(EngineSet::Status status)> highPerformanceFiles;
    // Optional: whether the enhanced engine's last load put its models on the GPU.
    std::function<std::optional<bool>()> enhancedOnGPU;
};

// The engines of this computer: its speech-model runtime behind the model loader (cache first,
// then a download, the mirror first), Apertium as the standard translator, the recognizer and
// voice detector of the runtime. An engine with no runtime here fails its load by name, and the
// engine set's fallbacks take over. Lives as long as the controller.
class EngineAssembly {
public:
    EngineAssembly(MainExecutor& main, Settings& defaults);
    ~EngineAssembly();
    EngineAssembly(const EngineAssembly&) = delete;
    EngineAssembly& operator=(const EngineAssembly&) = delete;

    // Valid while this object lives.
    EngineLoads loads();
    // The enhanced speech model of the last load; none before it.
    std::shared_ptr<WhisperPipeline> loadedEnhancedSpeech() const { return loadedEnhancedSpeech_; }

private:
    Task<EngineLoads::BaseParts> loadBase(std::optional<LLMEngine> advanced, TranslationEngine tier,
                                          std::shared_ptr<const LanguagePack> pack, EngineSet::Status status);
    Task<std::shared_ptr<Recognizer>> loadEnhancedSpeech(EngineSet::Status status);

    MainExecutor& main_;
    Settings& defaults_;
    std::unique_ptr<SpeechRuntime> runtime_;
    std::unique_ptr<EnhancedSpeechPreparation> preparation_;
    std::unique_ptr<EngineLoader> loader_;
    std::shared_ptr<KoreanRecovery> koreanRecovery_;
    std::shared_ptr<SpeakerSeparation> speakerSeparation_;
    std::shared_ptr<WhisperPipeline> loadedEnhancedSpeech_;
};

}  // namespace controller
}  // namespace cantavo
