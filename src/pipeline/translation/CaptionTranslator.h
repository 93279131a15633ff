#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BoundThread.h"
#include "core/Check.h"
#include "core/Error.h"
#include "core/Time.h"
#include "engines/LLMEngine.h"
#include "engines/TranslationEngine.h"
#include "language/Languages.h"
#include "pipeline/CaptionSources.h"
#include "pipeline/checks/CaptionChecks.h"
#include "pipeline/checks/CaptionWords.h"
#include "pipeline/translation/CaptionResult.h"
#include "pipeline/translation/ChatCaption.h"
#include "pipeline/translation/StandardEngine.h"
#include "pipeline/translation/TranslationStage.h"

namespace cantavo {

class EnglishWords;
class LanguagePack;
class ReferenceChecks;

// The caption translator: turns one recognised and corrected line into the caption of the
// session's target language, with the standard engine or a chat model whose answers are cleaned,
// checked and retried, the standard engine taking over when the chat model fails or leaves Korean
// in the caption. A line that reads whole Bible verses is answered with the verse text.
//
// It keeps, per target language, a short memory of the lines it handled (the last two lines, the
// last two captions and pairs, the sources of the last sixty lines), from which it builds the chat
// prompts together with the sermon preparation and the prompt texts of the language pack it is
// given (at construction, then each run's).
//
// One translator serves one pipeline as its translation stage and is used from the pipeline's
// translation queue only, one call at a time, so it holds no lock of its own. It is made on one
// thread and handed to that queue: the first thread that calls it owns it, and a call from any
// other stops a checked build.
class CaptionTranslator : public TranslationStage {
public:
    using Retry = CaptionResult::Retry;

    // The prefix that marks an interpreter's line among the context lines of a prompt.
    static constexpr std::string_view interpreterLabel = "(interpreter, English) ";
    // Context older than this many seconds before a line is dropped.
    static constexpr double kContextGap = 15;
    static constexpr std::size_t kContextLines = 2;
    static constexpr std::size_t kBookLines = 60;

    struct ContextLine {
        std::string text;
        bool interpreter = false;  // spoken by the interpreter
        bool operator==(const ContextLine&) const = default;
    };

    // What the checks read besides the language pack. Left empty, the process's shared reference
    // checks serve, and the system's word lists are read once, when an English caption first needs them.
    struct Checks {
        std::shared_ptr<const ReferenceChecks> references;
        std::function<std::shared_ptr<const EnglishWords>()> dictionary;
    };

    // A language-pack note pattern that ran past the pack's time limit on a line: the chat prompt
    // cannot be made, and the standard engine translates the line.
    class NotePatternTimedOut : public Error {
    public:
        explicit NotePatternTimedOut(const std::string& place);
    };

    // What the translator asks of the sermon preparation, which it reaches through these. A part
    // left empty is the prepared sermon's own (sermonCaptions()), so every translator has both.
    struct Sermons {
        // Answers for the session while no prepared sermon is set: the empty prepared sermon, whose
        // whole verses are those of the loaded passages and of the built-in liturgy.
        std::shared_ptr<const CaptionSermon> none;
        // Makes a prepared sermon the pipeline hands over into what the translator asks.
        std::function<std::shared_ptr<const CaptionSermon>(std::shared_ptr<const PreparedSermon>)> notes;
    };

    // `pack`: the language pack of the prompts until a run gives its own; the sermon domain of the
    // prompts starts as its own.
    CaptionTranslator(StandardEngine standard, std::optional<LLMEngine> advanced, TranslationEngine engine,
                      std::shared_ptr<const LanguagePack> pack, Checks checks = {}, Sermons sermons = {});
    ~CaptionTranslator() override;
    CaptionTranslator(const CaptionTranslator&) = delete;
    CaptionTranslator& operator=(const CaptionTranslator&) = delete;

    // The caption of one line ending `at` seconds into the session. Throws the error of the engine
    // that failed: the standard engine's, or the chat model's when the standard engine failed too.
    CaptionResult translate(const std::string& text, SourceLanguage from, TargetLanguage to, double at) override;
    // The standard engine's own translation, without context or checks. Throws when it fails.
    std::string translateStandard(const std::string& text, TargetLanguage to) override;
    // The standard engine's own warm-up, else one translation of a short line.
    void warmStandard() override;
    // The name of the engine that would translate now.
    std::string workingEngine() const override;

    // --- Engines and session inputs, set by the pipeline ---

    const StandardEngine& standard() const {
        CANTAVO_ASSERT_ON(thread_);
        return standard_;
    }
    const LLMEngine* advanced() const override {
        CANTAVO_ASSERT_ON(thread_);
        return advanced_ ? &*advanced_ : nullptr;
    }
    const LLMEngine* highPerformance() const {
        CANTAVO_ASSERT_ON(thread_);
        return highPerformance_ ? &*highPerformance_ : nullptr;
    }
    TranslationEngine engine() const {
        CANTAVO_ASSERT_ON(thread_);
        return engine_;
    }
    void setAdvanced(LLMEngine engine) override {
        CANTAVO_ASSERT_ON(thread_);
        advanced_ = std::move(engine);
    }
    void setHighPerformance(LLMEngine engine) override {
        CANTAVO_ASSERT_ON(thread_);
        highPerformance_ = std::move(engine);
    }
    void setEngine(TranslationEngine engine) override {
        CANTAVO_ASSERT_ON(thread_);
        engine_ = engine;
    }
    const std::shared_ptr<const LanguagePack>& pack() const {
        CANTAVO_ASSERT_ON(thread_);
        return pack_;
    }
    void setPack(std::shared_ptr<const LanguagePack> pack) override;
    // The session's prepared sermon, through Sermons::notes; none: the empty one answers.
    void setPrep(std::shared_ptr<const PreparedSermon> prep) override;
    // The session's scripture matcher: the verses of its loaded passages a line reads, and the
    // Bible version shown for English.
    void setBible(std::shared_ptr<ScriptureMatcher> bible) override;
    // What the translator asks of the prepared sermon and of the verse finder, directly.
    void setSermon(std::shared_ptr<const CaptionSermon> sermon) {
        CANTAVO_ASSERT_ON(thread_);
        prep_ = std::move(sermon);
    }
    void setVerseFinder(std::shared_ptr<const CaptionBible> bible) {
        CANTAVO_ASSERT_ON(thread_);
        bible_ = std::move(bible);
    }

    // The monotonic clock the first pass of a chat caption is timed on (the steady clock unless set).
    void setClock(std::function<Instant()> clock) {
        CANTAVO_ASSERT_ON(thread_);
        clock_ = std::move(clock);
    }

    // One throw-away generation, so that the chat model is ready before it serves; its answer and
    // any failure are ignored.
    void warm(const LLMEngine& engine) override;
    // The Hangul syllables of a text as a share of its content length (taken as at least 1).
    static double hangulShare(std::string_view text);
    // Greedy decoding (temperature 0, top 1, no penalty, no response format) of at most `maxTokens`.
    static ChatSampling greedy(int maxTokens);

    // --- Context ---

    // Forgets every target's context, the recent sources included.
    void resetContext() override;
    // Drops the target's recent lines when more than 15 s passed since its last line, then makes
    // `at` its last time.
    void refreshContext(TargetLanguage target, double at) override;
    void remember(ContextLine line, TargetLanguage target);
    // A line shown without a caption: context, and among the recent sources.
    void rememberUntranslated(const std::string& text, TargetLanguage target) override;
    // The interpreter's words: context, and a recent caption of the target.
    void addInterpretation(const std::string& text, TargetLanguage target, double at) override;
    // A verse line shown with the verse text as its caption.
    void addScripture(const std::string& text, const std::string& caption, TargetLanguage target, double at) override;

    std::optional<std::string> domainContext() const override {
        CANTAVO_ASSERT_ON(thread_);
        return domainContext_;
    }
    void setDomainContext(std::optional<std::string> context) override {
        CANTAVO_ASSERT_ON(thread_);
        domainContext_ = std::move(context);
    }
    // The sermon domain of the system prompt from the pack, for a Korean sermon with an English
    // interpreter or not.
    std::optional<std::string> sermonContext(bool interpreted) const override {
        CANTAVO_ASSERT_ON(thread_);
        return sermonDomain(*pack_, interpreted);
    }
    // The sermon domain text for the system prompt, after the sermon's notes for the line.
    std::optional<std::string> domain(const std::string& source) const;

    std::vector<ContextLine> history(TargetLanguage target) const;
    std::vector<std::string> outputHistory(TargetLanguage target) const;
    std::vector<CaptionWords::CaptionPair> pairHistory(TargetLanguage target) const;
    std::vector<std::string> bookHistory(TargetLanguage target) const;

    // --- Prompts, from a language pack ---

    static std::string sermonDomain(const LanguagePack& pack, bool interpreted);
    // The pack's note on writing the target language; none for Korean and English, and for
    // Portuguese when the pack has no text for it.
    static std::optional<std::string> targetNote(const LanguagePack& pack, TargetLanguage target);
    // What one chat generation is asked: the line, its languages, the context lines and the sermon
    // domain, and what a retry tells the model besides.
    struct Prompt {
        std::string source;
        SourceLanguage from = SourceLanguage::autoDetect;
        TargetLanguage to = TargetLanguage::english;
        std::vector<std::string> context;
        std::optional<std::string> domain;
        std::optional<std::string> incompleteAttempt{};  // a caption too short for the source
        std::optional<std::string> leftKorean{};         // the caption that kept Korean
        bool addedBook = false;                          // the caption named a book the source does not
        bool changedNumbers = false;                     // the caption changed a reference's numbers
    };
    // The system and user messages of one chat generation, from the pack's texts. Throws
    // NotePatternTimedOut.
    static std::vector<ChatMessage> messages(const LanguagePack& pack, const Prompt& prompt);

    // --- The steps of a translation ---

    struct StandardCaption {
        std::string caption;
        std::vector<Retry> notes;
        bool operator==(const StandardCaption&) const = default;
    };
    // The standard engine's caption with a verse number it invented removed, retried once with other
    // final punctuation when the caption reads as an invented verse. Throws the engine's error.
    StandardCaption standardCaption(const std::string& text, TargetLanguage to);
    // The standard engine's caption of the whole line, or of its sentences one by one when that
    // says clearly more. Throws the engine's error for the whole line.
    std::string standardBySentence(const std::string& text, TargetLanguage to);

    // The chat model's caption, from the target's context: a first pass with the context, at most
    // one corrective retry (two generations for Korean left in the caption) and a reference retry.
    // Throws the first failing generation's error.
    ChatCaption::Result llmCaption(const LLMEngine& engine, const std::string& text, SourceLanguage from,
                                   TargetLanguage to);

private:
    struct Context {
        std::vector<ContextLine> history;
        std::vector<std::string> outputs;
        std::vector<CaptionWords::CaptionPair> pairs;
        std::vector<std::string> books;
        std::optional<double> last;
    };
    // The chat engine the tier asks for, when it is installed.
    const LLMEngine* chatEngine() const;
    std::optional<VerseText> wholeVerses(const std::string& text) const;
    void rememberTranslated(const std::string& text, const std::string& caption, TargetLanguage target);
    const ReferenceChecks& references() const;
    const EnglishWords* dictionary();

    StandardEngine standard_;
    std::optional<LLMEngine> advanced_;
    std::optional<LLMEngine> highPerformance_;
    TranslationEngine engine_;
    std::shared_ptr<const LanguagePack> pack_;  // never none
    std::map<TargetLanguage, Context> context_;
    std::optional<std::string> domainContext_;
    std::shared_ptr<const CaptionSermon> prep_;
    Sermons sermons_;
    std::shared_ptr<const CaptionBible> bible_;
    Checks checks_;
    std::optional<std::shared_ptr<const EnglishWords>> dictionary_;  // asked for once
    std::function<Instant()> clock_;
    BoundThread thread_;  // the translation queue, learnt from the first call
};

}  // namespace cantavo
