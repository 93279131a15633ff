#pragma once
// Scripted engines and a language pack of marker texts for the caption translator's tests.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engines/LLMEngine.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/EnglishWords.h"
#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/StandardEngine.h"
#include "support/BuiltInPack.h"

namespace cantavo::testing {

// Every prompt key of the translator as a marker that shows its placeholders.
inline std::map<std::string, std::string> markerPrompts() {
    return {
        {"system.base", "<base {from}>{to}>"},
        {"domain.english.interpreted", "<english interpreted>"},
        {"domain.english.plain", "<english plain>"},
        {"domain.sermon", "<sermon {english}>"},
        {"target.japanese", "<ja>"},
        {"target.chinese", "<zh>"},
        {"target.spanish", "<es>"},
        {"target.portuguese", "<pt>"},
        {"notes.hebrew", "<hebrew>"},
        {"notes.sermon.english", "<sermon notes>"},
        {"notes.sermon.other", "<sermon notes {to}>"},
        {"notes.names.english", "<names>"},
        {"notes.names.other", "<names {to}>"},
        {"context.intro", "<intro>"},
        {"context.continues", "<continues>"},
        {"retry.leftKorean", "<left {leftKorean} {to}>"},
        {"retry.addedBook", "<added book>"},
        {"retry.changedNumbers", "<changed numbers>"},
        {"retry.incomplete", "<incomplete {incompleteAttempt}>"},
    };
}

// A pack of the marker prompts with one note of each list.
inline LanguagePackFile::Contents markerContents() {
    LanguagePackFile::Contents contents;
    contents.id = "markers";
    contents.version = "1";
    LanguagePackFile::Layer layer;
    layer.name = "core";
    layer.hebrewNotes = {{"할렐루야", "hallelujah note"}};
    layer.sermonNotes = {{"은혜", "grace note"}, {"믿음", "faith note"}};
    layer.bibleNameNotes = {{"니고데모", "Nicodemus note"}};
    layer.prompts = markerPrompts();
    contents.layers.push_back(layer);
    return contents;
}

// The pack of these contents, as a pack built into the program.
inline std::shared_ptr<const LanguagePack> packOf(const LanguagePackFile::Contents& contents) {
    return std::make_shared<const LanguagePack>(contents, LanguagePack::Source::builtIn);
}

// A standard engine answering from a table (source text -> caption); a text missing from the table
// throws. Every call is recorded.
struct ScriptedStandard {
    explicit ScriptedStandard(std::map<std::string, std::string> answers = {}) : answers(std::move(answers)) {}
    std::map<std::string, std::string> answers;
    std::vector<std::string> calls;

    StandardEngine engine() {
        return {"T1",
                [this](const std::string& text, TargetLanguage) {
                    calls.push_back(text);
                    auto found = answers.find(text);
                    if (found == answers.end()) throw std::runtime_error("standard engine failed on " + text);
                    return found->second;
                },
                nullptr};
    }
};

// A chat model that answers each generation in turn from a list; past its end, or where an answer
// is nothing, the generation throws. Every call's messages and sampling are recorded.
struct ScriptedChat {
    explicit ScriptedChat(std::vector<std::optional<std::string>> answers = {}, std::string name = "T2")
        : answers(std::move(answers)), name(std::move(name)) {}
    std::vector<std::optional<std::string>> answers;
    std::vector<std::vector<ChatMessage>> calls;
    std::vector<ChatSampling> samplings;
    std::string name;

    LLMEngine engine() {
        return {name, [this](const std::vector<ChatMessage>& messages, const ChatSampling& sampling) {
                    calls.push_back(messages);
                    samplings.push_back(sampling);
                    const std::size_t index = calls.size() - 1;
                    if (index >= answers.size() || !answers[index]) throw std::runtime_error("chat model failed");
                    return *answers[index];
                }};
    }
    // The system message of generation `index`.
    const std::string& system(std::size_t index) const { return calls.at(index).at(0).content; }
};

// The checks' dictionary without reading the machine's word lists.
inline CaptionTranslator::Checks testChecks(std::vector<std::string> words = {"the", "and", "church", "today"}) {
    CaptionTranslator::Checks checks;
    checks.dictionary = [words] {
        return std::make_shared<const EnglishWords>(std::unordered_set<std::string>(words.begin(), words.end()));
    };
    return checks;
}

}  // namespace cantavo::testing
