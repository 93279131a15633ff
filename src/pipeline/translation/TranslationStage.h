#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engines/LLMEngine.h"
#include "engines/TranslationEngine.h"
#include "language/Languages.h"
#include "pipeline/translation/CaptionResult.h"

namespace cantavo {

class LanguagePack;
class ScriptureMatcher;
struct PreparedSermon;

// The translation stage of the caption pipeline, as the pipeline engine drives it: the caption
// translator with its engines, its per-language context of recent lines and its settings. The
// pipeline calls every member on its translation queue only, one call at a time; an implementation
// needs no lock of its own.
class TranslationStage {
public:
    virtual ~TranslationStage() = default;

    // The caption of one line ending at `at` seconds of session audio. Throws when the translation
    // fails.
    virtual CaptionResult translate(const std::string& text, SourceLanguage from, TargetLanguage to, double at) = 0;
    // The standard engine's own translation, without context or checks. Throws when it fails.
    virtual std::string translateStandard(const std::string& text, TargetLanguage to) = 0;
    // Readies the standard engine before it serves; its failures are ignored.
    virtual void warmStandard() = 0;
    // One short generation with a chat model before it serves; its result and failures are ignored.
    virtual void warm(const LLMEngine& engine) = 0;
    // The name of the engine that translates now.
    virtual std::string workingEngine() const = 0;

    // The language pack whose prompt texts, notes and checks serve the lines from now on: the
    // pipeline gives each run's when the run starts.
    virtual void setPack(std::shared_ptr<const LanguagePack> pack) = 0;
    // Forgets the recent lines of every target language (not the recent untranslated lines).
    virtual void resetContext() = 0;
    // Forgets a language's recent lines when its last translation is more than 15 s before `at`,
    // then makes `at` its last translation time.
    virtual void refreshContext(TargetLanguage target, double at) = 0;
    // The interpreter's words, as context and as a recent output of the target language.
    virtual void addInterpretation(const std::string& text, TargetLanguage target, double at) = 0;
    // A verse read aloud and the Bible's caption of it, as context, output and pair.
    virtual void addScripture(const std::string& text, const std::string& caption, TargetLanguage target,
                              double at) = 0;
    // A line shown without a translation, as context and among the recent untranslated lines.
    virtual void rememberUntranslated(const std::string& text, TargetLanguage target) = 0;

    // The sermon context of the prompts; none when the language pack has none.
    virtual std::optional<std::string> domainContext() const = 0;
    virtual void setDomainContext(std::optional<std::string> context) = 0;
    // The pack's sermon context, for a Korean sermon with an English interpreter or not.
    virtual std::optional<std::string> sermonContext(bool interpreted) const = 0;

    // The advanced engine, when one is installed.
    virtual const LLMEngine* advanced() const = 0;
    virtual void setAdvanced(LLMEngine engine) = 0;
    virtual void setHighPerformance(LLMEngine engine) = 0;
    virtual void setEngine(TranslationEngine engine) = 0;
    virtual void setPrep(std::shared_ptr<const PreparedSermon> prep) = 0;
    virtual void setBible(std::shared_ptr<ScriptureMatcher> bible) = 0;
};

}  // namespace cantavo
