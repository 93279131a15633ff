/*
 * Builds the objects that load speech and translation engines and hands them out as a set of
 * callbacks. The constructor chains them: the runtime serves the preparation and the loader, and
 * the loader serves speaker separation. `loads` then binds each callback to the loader or to one
 * of the two private coroutines, which assemble the caption pipeline and the enhanced recognizer.
 * The callbacks hold raw pointers, so this object must outlive them and the tasks they start.
 */
#include "controller/EngineAssembly.h"

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/EnhancedWhisperRecognizer.h"
#include "engines/KoreanRecovery.h"
#include "engines/NemotronRecognizer.h"
#include "engines/SpeakerSeparation.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/StandardEngine.h"
#include "platform/speech/LinuxSpeechRuntime.h"
#include "platform/speech/ModelCache.h"

namespace cantavo::controller {

EngineAssembly::EngineAssembly(MainExecutor& main, Settings& defaults)
    : main_(main), defaults_(defaults), runtime_(std::make_unique<LinuxSpeechRuntime>()) {
    // The order of these steps is fixed, since each object is given references to earlier ones.
    // The members are declared in the same order, so they are destroyed in reverse and the runtime
    // goes last.
    preparation_ = std::make_unique<EnhancedSpeechPreparation>(
        main_, EnhancedSpeechPreparation::standardBehaviour(*runtime_, ModelCache(ModelCache::defaultRoot()), defaults_,
                                                            std::nullopt));
    loader_ = std::make_unique<EngineLoader>(EngineLoader::standardSetup(*runtime_, defaults_, *preparation_));
    Settings* settings = &defaults_;
    // Captures the settings rather than this object and reads the switch at each call, so changing
    // it needs no reload.
    koreanRecovery_ = std::make_shared<KoreanRecovery>([settings] { return KoreanRecovery::isEnabled(*settings); });
    speakerSeparation_ = std::make_shared<SpeakerSeparation>(main_, SpeakerSeparation::throughLoader(*loader_));
}

// Defined here because the header only forward-declares the classes held by `unique_ptr`, and
// deleting them needs their full definitions.
EngineAssembly::~EngineAssembly() = default;

EngineLoads EngineAssembly::loads() {
    EngineLoads loads;
    loads.base = [this](std::optional<LLMEngine> advanced, TranslationEngine tier,
                        std::shared_ptr<const LanguagePack> pack, EngineSet::Status status) {
        return loadBase(std::move(advanced), tier, std::move(pack), std::move(status));
    };
    EngineLoader* loader = loader_.get();
    // This lambda is itself a coroutine, and its capture lives in the function object, not in the
    // coroutine frame. The function must therefore stay alive while its task runs.
    loads.advanced = [loader](EngineSet::Status status) -> Task<LLMEngine> {
        co_return LLMEngine::gemma(co_await loader->advancedTranslation(std::move(status)));
    };
    loads.highPerformance = [loader](EngineSet::Status status) -> Task<LLMEngine> {
        co_return LLMEngine::highPerformance(co_await loader->highPerformanceTranslation(std::move(status)));
    };
    loads.enhancedSpeech = [this](EngineSet::Status status) { return loadEnhancedSpeech(std::move(status)); };
    loads.highPerformanceFiles = [loader](EngineSet::Status status) {
        return loader->highPerformanceFiles(std::move(status));
    };
    loads.enhancedOnGPU = [loader] { return loader->enhancedOnGPU(); };
    return loads;
}

// The streaming recognizer, the standard translator, the voice detector; the first failure ends
// the load with its error.
Task<EngineLoads::BaseParts> EngineAssembly::loadBase(std::optional<LLMEngine> advanced, TranslationEngine tier,
                                                      std::shared_ptr<const LanguagePack> pack,
                                                      EngineSet::Status status) {
    // `status` is passed by copy here because the later steps report through it too.
    auto asr = co_await loader_->speech(status);
    status(loadingStatus(Engine::translation));
    // This step awaits nothing, so its progress line is reported by hand just before.
    StandardEngine standard = StandardEngine::apertium();
    auto vad = co_await loader_->voiceDetection(status);
    auto translator =
        std::make_unique<CaptionTranslator>(std::move(standard), std::move(advanced), tier, std::move(pack));
    EngineLoads::BaseParts parts;
    // `asr` is not moved, because the standard recognizer on the next line is built from it as
    // well.
    parts.pipeline = PipelineEngine::make(asr, std::move(translator), std::move(vad), main_);
    parts.standardSpeech = std::make_shared<NemotronRecognizer>(asr);
    co_return parts;
}

Task<std::shared_ptr<Recognizer>> EngineAssembly::loadEnhancedSpeech(EngineSet::Status status) {
    auto model = co_await loader_->enhancedWhisperSpeech(
        std::move(status),
        "Preparing the enhanced speech recognition engine (first start after an update, about 2 minutes)\u2026");
    // Kept before the model is moved into the recognizer. A load that fails does not get this far,
    // so the model of an earlier load stays available.
    loadedEnhancedSpeech_ = model;
    auto recognizer = std::make_shared<EnhancedWhisperRecognizer>(std::move(model));
    recognizer->usesPrompt = false;
    // Each recognizer loaded gets the same recovery and separation objects, so whatever state
    // these keep carries over from one load to the next.
    recognizer->recovery = koreanRecovery_;
    recognizer->separation = speakerSeparation_;
    co_return recognizer;
}

}  // namespace cantavo::controller
