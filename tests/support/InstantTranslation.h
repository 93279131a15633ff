#pragma once
// A translation stage that answers at once as the standard engine "T1", for the tests and
// benchmarks of what runs around the translator: the caption is the line itself, or, when asked,
// the line after the target's code ("es: <line>"). Context, engines and sermon are ignored.
#include <memory>
#include <optional>
#include <string>

#include "pipeline/translation/CaptionResult.h"
#include "pipeline/translation/TranslationStage.h"

namespace cantavo::testing {

class InstantTranslation : public TranslationStage {
public:
    explicit InstantTranslation(bool marksTarget = false) : marksTarget_(marksTarget) {}

    CaptionResult translate(const std::string& text, SourceLanguage, TargetLanguage to, double) override {
        CaptionResult result;
        result.text = translateStandard(text, to);
        result.engine = "T1";
        return result;
    }
    std::string translateStandard(const std::string& text, TargetLanguage to) override {
        return marksTarget_ ? std::string(rawValue(to)) + ": " + text : text;
    }
    void warmStandard() override {}
    void warm(const LLMEngine&) override {}
    std::string workingEngine() const override { return "T1"; }
    void setPack(std::shared_ptr<const LanguagePack>) override {}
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

private:
    bool marksTarget_;
};

}  // namespace cantavo::testing
