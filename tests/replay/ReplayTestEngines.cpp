#include "ReplayTestEngines.h"

#include "pipeline/PipelineEngine.h"
#include "pipeline/checks/CaptionWords.h"
#include "pipeline/translation/StandardEngine.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/InstantTranslation.h"

namespace cantavo::testing {
namespace {

std::vector<ScriptedStream> lines() {
    std::vector<ScriptedStream> streams;
    for (int n = 1; n <= 200; ++n) streams.push_back({{}, {{"line " + std::to_string(n), true}}});
    return streams;
}

// Refuses the sessions of languages it cannot hear, as this computer's recognizer does.
class Hearing : public StreamingRecognizerModel {
public:
    Hearing(std::shared_ptr<ScriptedStreamingModel> model, std::set<std::string> unheard)
        : model_(std::move(model)), unheard_(std::move(unheard)) {}
    std::unique_ptr<StreamingSession> makeSession(const std::string& language,
                                                  const std::optional<WordBoosting>& boosting) override {
        if (unheard_.count(language)) throw Error("The test recognizer does not hear \"" + language + "\".");
        return model_->makeSession(language, boosting);
    }

private:
    std::shared_ptr<ScriptedStreamingModel> model_;
    std::set<std::string> unheard_;
};

// A translator with no engine for any pair.
class NoTranslation : public InstantTranslation {
public:
    CaptionResult translate(const std::string&, SourceLanguage, TargetLanguage to, double) override {
        throw StandardEngine::NoEngine("English", displayName(to));
    }
};

}  // namespace

std::shared_ptr<PipelineEngine> scriptedPipeline(MainExecutor& main, bool translates) {
    std::unique_ptr<TranslationStage> translator;
    if (translates) translator = std::make_unique<InstantTranslation>(true);
    else translator = std::make_unique<NoTranslation>();
    return PipelineEngine::make(std::make_shared<ScriptedStreamingModel>(lines()), std::move(translator),
                                std::make_shared<WebRtcVoiceActivity>(), main);
}

StandardEngine spanishOnlyStandard() {
    return {"T1", [](const std::string& text, TargetLanguage target) -> std::string {
                const bool korean = CaptionWords::hangulCount(text) > 0;
                if (!korean && target == TargetLanguage::spanish) return "es: " + text;
                throw StandardEngine::NoEngine(korean ? "Korean" : "English", displayName(target));
            }};
}

ReplayTestRuntime::ReplayTestRuntime(std::filesystem::path installed)
    : recognizer(std::make_shared<ScriptedStreamingModel>(lines())), installed_(std::move(installed)) {}

std::shared_ptr<StreamingRecognizerModel> ReplayTestRuntime::loadStreamingRecognizer(const std::filesystem::path&) {
    return std::make_shared<Hearing>(recognizer, unheard);
}

std::shared_ptr<VoiceActivityModel> ReplayTestRuntime::loadVoiceDetector(const std::filesystem::path&) {
    return std::make_shared<WebRtcVoiceActivity>();
}

std::shared_ptr<WhisperModel> ReplayTestRuntime::loadWhisper(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::whisper);
}
std::shared_ptr<TranslatorModel> ReplayTestRuntime::loadTranslator(const std::filesystem::path&, int) {
    throw RuntimeUnavailable(ModelKind::translator);
}
std::shared_ptr<LanguageModel> ReplayTestRuntime::loadLanguageModel(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::languageModel);
}
std::shared_ptr<DiarizerModel> ReplayTestRuntime::loadDiarizer(const std::filesystem::path&, bool) {
    throw RuntimeUnavailable(ModelKind::diarizer);
}
std::shared_ptr<WhisperPipeline> ReplayTestRuntime::createWhisperPipeline(const WhisperPipelineConfiguration&) {
    throw RuntimeUnavailable(ModelKind::whisperPipeline);
}

}  // namespace cantavo::testing
