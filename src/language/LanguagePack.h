#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/Regex.h"
#include "language/LanguagePackFile.h"

namespace cantavo {

// A language pack in memory: correction rules, topic rules, the note lists of the translation
// prompts, recognizer vocabulary, excluded short terms, Bible chapter counts and prompt texts,
// with the layers of its file joined in order and every pattern compiled once.
//
// A pack is immutable once made and shared as a std::shared_ptr<const LanguagePack>: whoever works
// with one is given it (a captioning run takes its pack when it starts). The application keeps
// the current one at its edge (CurrentLanguagePack); nothing below looks it up.
//
// Patterns come from outside the program, so each runs with a time limit: a pattern that runs out
// of time changes nothing in the text it was given. One line also has a budget across all of the
// pack's patterns (kLineBudget), so that a pack of many slow rules cannot hold a line up: once it is
// spent, the rules left are skipped and the line stays as the rules before made it.
class LanguagePack {
public:
    enum class Source { builtIn, downloaded };

    // A general or topic rule: every match of `pattern` is replaced by the template `replacement`
    // ("$1" stands for a captured group).
    struct Rule {
        std::shared_ptr<const Regex> pattern;
        std::string replacement;
        std::string place;  // where the rule stands in the pack, for the log
        // The text with the rule applied; the text unchanged when the pattern runs out of time or
        // the budget is spent.
        std::string apply(const std::string& text, MatchBudget* budget = nullptr) const;
    };
    struct Topic {
        std::string word;  // topic words separated by "|"
        int lookback = 0;  // recent lines searched for them
        std::vector<Rule> rules;
        // The words of `word`, empty pieces dropped.
        std::vector<std::string> words() const;
    };
    struct Note {
        std::shared_ptr<const Regex> pattern;
        std::string note;
        std::string place;
        // Whether the pattern matches somewhere in the text; false when it runs out of time or the
        // budget is spent.
        bool matches(std::string_view text, MatchBudget* budget = nullptr) const;
        bool matches(const Regex::Subject& text, MatchBudget* budget = nullptr) const;
    };

    class Failure : public Error {
    public:
        enum class Kind { badPattern };
        static Failure badPattern(std::string layer, std::string section, int index);
        Kind kind() const { return Kind::badPattern; }
        const std::string& layer() const { return layer_; }
        const std::string& section() const { return section_; }
        int index() const { return index_; }

    private:
        Failure(std::string layer, std::string section, int index);
        std::string layer_;
        std::string section_;
        int index_;
    };

    // The empty pack "none": no rules, notes, vocabulary, counts or prompts.
    LanguagePack();
    // Joins the layers of decoded contents in order and compiles every pattern. Throws
    // Failure::badPattern naming the layer, the section ("rules", "topics.<n>.rules",
    // "hebrewNotes", "sermonNotes", "bibleNameNotes") and the index of a pattern that does not compile.
    LanguagePack(const LanguagePackFile::Contents& contents, Source source);

    std::string id = "none";
    std::string version = "0";
    std::string minAppVersion = "0";
    std::string note;
    Source source = Source::builtIn;
    std::vector<std::string> layers;
    std::vector<Rule> rules;
    std::vector<Topic> topicRules;
    std::vector<Note> hebrewNotes;
    std::vector<Note> sermonNotes;
    std::vector<Note> bibleNameNotes;
    std::vector<std::string> vocabulary;          // recognizer terms, in order, each once
    std::vector<std::string> excludedShortTerms;  // terms never used to correct a line
    std::map<std::string, int> chapterCounts;     // Korean book name (NFC) -> chapters
    std::map<std::string, std::string> prompts;

    // The prompt text for the key with each "{name}" of `values` replaced; other "{name}"s stay as
    // written; a key the pack lacks gives the empty text.
    std::string prompt(std::string_view key, const std::map<std::string, std::string>& values = {}) const;
    // One line for logs: id, version, source, layers and the pack's note.
    std::string summary() const;
    // "<id>@<version>", the name of a pack in session records and withdrawn lists.
    std::string label() const;

    // The units of work (see RegexOptions) all of a pack's patterns may take on one line: four
    // patterns that run out of time, about 30 to 60 ms.
    static constexpr std::int32_t kLineBudget = 4 * Regex::kOutsideTimeLimit;

    // The term corrections of a line: every general rule in order, each on the output of the one
    // before; then, once each, the rules of every topic one of whose words stands in the last
    // `lookback` lines of `recent` (plain, case-sensitive search; the line itself is not searched).
    // The rules take their work from `budget` (a line's budget of its own when none is given);
    // once it is spent, the rules left do not run.
    std::string correctTerms(const std::string& text, const std::vector<std::string>& recent,
                             MatchBudget* budget = nullptr) const;
    // The largest lookback of the topics: how many recent lines are worth keeping.
    std::size_t topicLines() const;

    // The application's short version; "0" when it has none.
    static std::string appVersion();
    // Dotted versions: true only when the first piece that differs is lower in `version`.
    static bool isOrdered(std::string_view version, std::string_view before);

    // Opens the pack carried in the executable with the application's keys. Throws its failure.
    static LanguagePack openBuiltIn();
};

}  // namespace cantavo
