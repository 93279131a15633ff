#pragma once
// The chat model's caption of one line: a greedy first pass with the line's context, then the
// corrective steps in a fixed order, the first whose check fires on the first caption deciding the
// caption, then the reference check on whatever was decided. One line costs at most four
// generations. It runs on the translation queue and generates synchronously there; the first
// generation that fails ends the attempt with its error, and nothing of it is returned.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Time.h"
#include "engines/LLMEngine.h"
#include "language/Languages.h"
#include "pipeline/checks/CaptionChecks.h"
#include "pipeline/checks/CaptionWords.h"
#include "pipeline/translation/CaptionResult.h"

namespace cantavo {

class EnglishWords;
class LanguagePack;
class ReferenceChecks;

class ChatCaption {
public:
    // What one attempt reads: the line, its languages and the translator's context of the target.
    struct Line {
        std::string source;
        SourceLanguage from = SourceLanguage::autoDetect;
        TargetLanguage to = TargetLanguage::english;
        std::vector<std::string> context;           // the recent lines, the interpreter's with their label
        std::vector<std::string> interpreterLines;  // the interpreter's recent lines, without the label
        std::optional<std::string> previous;        // the last line, unless the interpreter spoke it
        std::vector<std::string> recentOutputs;
        std::vector<CaptionWords::CaptionPair> recentPairs;
        std::vector<std::string> earlierSources;  // the recent sources a book name may come from
        std::optional<std::string> domain;        // the sermon domain of the system prompt
    };
    // What the checks and the timing use besides the line.
    struct Tools {
        const LanguagePack& pack;  // the translator's: its prompt texts and notes
        const ReferenceChecks& references;
        std::function<const EnglishWords*()> dictionary;  // asked only when a check needs it
        std::function<Instant()> now;                     // the monotonic clock the first pass is timed on
    };
    struct Result {
        std::string caption;  // may be empty: the line is shown untranslated
        std::vector<CaptionResult::Retry> retries;
        CaptionResult::Timing timing;
        std::optional<CaptionChecks::LeakNote> leakNote;  // only after a context-leak retry
    };

    ChatCaption(const LLMEngine& engine, Line line, Tools tools);

    // Throws the first failing generation's error (CaptionTranslator::NotePatternTimedOut when a
    // prompt cannot be made).
    Result run();

private:
    struct Ask;
    // A corrective step: when its check fires on the first caption, the caption it decides.
    using Step = std::optional<std::string> (ChatCaption::*)();
    static const Step kCorrectiveSteps[];

    void firstPass();
    std::optional<std::string> contextLeak();
    std::optional<std::string> untranslatedKorean();
    std::optional<std::string> borrowedFromUnrelated();
    std::optional<std::string> borrowedInterpreterWord();
    std::optional<std::string> incomplete();
    std::string referenceCheck(std::string caption);

    std::string generate(const Ask& ask);
    bool leavesKorean(std::string_view caption) const;
    std::optional<std::string> interpreterWord(const std::string& caption);

    const LLMEngine& engine_;
    Line line_;
    Tools tools_;
    CaptionChecks::LeakContext leak_;
    ChatSampling sampling_;
    bool spokenEnglish_ = false;
    std::string first_;
    Result result_;
};

}  // namespace cantavo
