#include "ReplayTestEngines.h"

#include "pipeline/CaptionResult.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/TranslationStage.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo::testing {
namespace {

// Answers "<target code>: <line>" for every line, at once, as the standard engine "T1".
class EchoTranslation : public TranslationStage {
public:
    CaptionResult translate(const std::string& text, SourceLanguage, TargetLanguage to, double) override {
        CaptionResult result;
        result.text = std::string(rawValue(to)) + ": " + text;
        result.engine = "T1";
        return result;
    }
    std::string translateStandard(const std::string& text, TargetLanguage to) override {
        return std::string(rawValue(to)) + ": " + text;
    }
    void warm(const LLMEngine&) override {}
    std::string workingEngine() const override { return "T1"; }
    void resetContext() override {}
    void refreshContext(TargetLanguage, double) override {}
    void addInterpretation(const std::string&, TargetLanguage, double) override {}
    void addScripture(const std::string&, const std::string&, TargetLanguage, double) override {}
    void rememberUntranslated(const std::string&, TargetLanguage) override {}
    std::optional<std::string> domainContext() const override { return std::nullopt; }
    void setDomainContext(std::optional<std::string>) override {}
    std::optional<std::string> sermonContext(bool) const override { return std::nullopt; }
    const LLMEngine* advanced() const override { return nullptr; }
    void setAdvanced(LLMEngine) override {}
    void setHighPerformance(LLMEngine) override {}
    void setEngine(TranslationEngine) override {}
    void setPrep(std::shared_ptr<const PreparedSermon>) override {}
    void setBible(std::shared_ptr<ScriptureMatcher>) override {}
};

}  // namespace

std::shared_ptr<PipelineEngine> scriptedPipeline(MainExecutor& main) {
    std::vector<ScriptedStream> streams;
    for (int n = 1; n <= 200; ++n) streams.push_back({{}, {{"line " + std::to_string(n), true}}});
    return PipelineEngine::make(std::make_shared<ScriptedStreamingModel>(std::move(streams)),
                                std::make_unique<EchoTranslation>(), std::make_shared<WebRtcVoiceActivity>(), main);
}

}  // namespace cantavo::testing
