/*
 * Assembles a PipelineEngine from scripted parts, so the captions of a replay depend on the script
 * and the voice detector and not on a speech model or a translation engine.
 */
#include "ReplayTestEngines.h"

#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/StandardEngine.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/BuiltInPack.h"
#include "support/InstantTranslation.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo::testing {
namespace {

std::vector<ScriptedStream> lines() {
    std::vector<ScriptedStream> streams;
    for (int n = 1; n <= 200; ++n) streams.push_back({{}, {{"line " + std::to_string(n), true}}});
    return streams;
}

// A translator with no engine for any pair.
class NoTranslation : public InstantTranslation {
public:
    // Throwing the engine's own NoEngine type sends a line down the path a missing language pair
    // takes. The message names "English" as the source whatever language is passed in.
    CaptionResult translate(const std::string&, SourceLanguage, TargetLanguage to, double) override {
        throw StandardEngine::NoEngine("English", displayName(to));
    }
};

}  // namespace

ReplayEngine scriptedEngine(MainExecutor& main, bool translates) {
    std::unique_ptr<TranslationStage> translator;
    if (translates) translator = std::make_unique<InstantTranslation>(true);
    else translator = std::make_unique<NoTranslation>();
    ReplayEngine engine;
    engine.pack = builtInPack();
    engine.pipeline = PipelineEngine::make(std::make_shared<ScriptedStreamingModel>(lines()), std::move(translator),
                                           std::make_shared<WebRtcVoiceActivity>(), main,
                                           PipelineEngine::Context::standard(), LineAssembler::Context::standard());
    return engine;
}

}  // namespace cantavo::testing
