// The chat prompts of the caption translator, assembled from a language pack's texts.
#include "core/Check.h"
#include "core/Regex.h"
#include "language/LanguagePack.h"
#include "pipeline/translation/CaptionTranslator.h"

namespace cantavo {
namespace {

// Any language without a case of its own is announced to the model as English, so a new spoken
// language needs its case here.
std::string_view fromName(SourceLanguage spoken) {
    switch (spoken) {
        case SourceLanguage::korean: return "Korean";
        case SourceLanguage::englishInterpreted: return "English + Korean interpreter";
        default: return "English";
    }
}

// The notes of one list whose pattern matches the source, in list order, under `header`. The
// patterns take their work from the line's budget; one that runs out of it ends the assembly.
void appendNotes(std::string& system, const std::vector<LanguagePack::Note>& notes, const std::string& header,
                 const Regex::Subject& source, MatchBudget& budget) {
    // Collected apart from the prompt, so that a list with no matching note adds no header either.
    std::string matched;
    for (const auto& note : notes) {
        bool found = false;
        try {
            found = note.pattern->search(source, &budget);
        } catch (const Regex::TimedOut&) {
            // Carries the note's place, so the error tells which pattern ran out; the exception
            // also leaves messages(), so no partly assembled prompt is returned.
            throw CaptionTranslator::NotePatternTimedOut(note.place);
        }
        if (found) matched.append("\n- ").append(note.note);
    }
    if (!matched.empty()) system.append("\n\n").append(header).append(matched);
}

}  // namespace

std::string CaptionTranslator::sermonDomain(const LanguagePack& pack, bool interpreted) {
    const std::string english = pack.prompt(interpreted ? "domain.english.interpreted" : "domain.english.plain");
    return pack.prompt("domain.sermon", {{"english", english}});
}

namespace {

std::optional<std::string> targetNoteIn(const LanguagePack& pack, TargetLanguage target) {
    switch (target) {
        case TargetLanguage::korean:
        case TargetLanguage::english: return std::nullopt;
        case TargetLanguage::japanese: return pack.prompt("target.japanese");
        case TargetLanguage::chinese: return pack.prompt("target.chinese");
        case TargetLanguage::spanish: return pack.prompt("target.spanish");
        case TargetLanguage::portuguese: {
            // An empty pack text counts as no note; otherwise messages() would append a lone space
            // after the domain.
            std::string note = pack.prompt("target.portuguese");
            if (note.empty()) return std::nullopt;
            return note;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CaptionTranslator::targetNote(const LanguagePack& pack, TargetLanguage target) {
    return targetNoteIn(pack, target);
}

std::vector<ChatMessage> CaptionTranslator::messages(const LanguagePack& pack, const Prompt& prompt) {
    // These names bind by position to the members of Prompt. A member added or moved there must be
    // matched here, and swapping the two flags at the end would still compile.
    const auto& [source, from, to, context, domain, incompleteAttempt, leftKorean, addedBook, changedNumbers] = prompt;
    const std::string toName(promptName(to));
    const bool english = to == TargetLanguage::english;

    // The language is settled from the setting and the source together, so the prompt names what
    // spokenLanguage() finds for this line.
    std::string system = pack.prompt(
        "system.base", {{"from", std::string(fromName(CaptionChecks::spokenLanguage(from, source)))}, {"to", toName}});
    // Everything in this block depends on a domain: without one, the target note and the three
    // note lists are left out and no pattern is run.
    if (domain) {
        system.append("\n\n").append(*domain);
        if (auto note = targetNoteIn(pack, to)) system.append(" ").append(*note);
        const Regex::Subject subject(source);
        // One budget serves all three lists, so work spent on the Hebrew notes is no longer there
        // for the sermon and name notes after them.
        MatchBudget budget(LanguagePack::kLineBudget);
        appendNotes(system, pack.hebrewNotes, pack.prompt("notes.hebrew"), subject, budget);
        appendNotes(system, pack.sermonNotes,
                    pack.prompt(english ? "notes.sermon.english" : "notes.sermon.other", {{"to", toName}}), subject,
                    budget);
        appendNotes(system, pack.bibleNameNotes,
                    pack.prompt(english ? "notes.names.english" : "notes.names.other", {{"to", toName}}), subject,
                    budget);
    }
    if (!context.empty()) {
        system.append("\n\n").append(pack.prompt("context.intro"));
        for (const auto& line : context) system.append("\n- ").append(line);
        system.append("\n\n").append(pack.prompt("context.continues"));
    }
    if (leftKorean) {
        system.append("\n\n").append(pack.prompt("retry.leftKorean", {{"leftKorean", *leftKorean}, {"to", toName}}));
    }
    if (addedBook) system.append("\n\n").append(pack.prompt("retry.addedBook"));
    if (changedNumbers) system.append("\n\n").append(pack.prompt("retry.changedNumbers"));
    if (incompleteAttempt) {
        system.append("\n\n").append(pack.prompt("retry.incomplete", {{"incompleteAttempt", *incompleteAttempt}}));
    }
    // The user message holds the bare source; notes, context and retry remarks all stay in the
    // system message, apart from the text to translate.
    return {ChatMessage{ChatRole::system, std::move(system)}, ChatMessage{ChatRole::user, source}};
}

// With temperature 0 and only the top token eligible, sampling adds no variety. A retry with the
// same settings can therefore be expected to differ only when its prompt does.
ChatSampling CaptionTranslator::greedy(int maxTokens) {
    ChatSampling sampling;
    sampling.temperature = 0;
    sampling.topK = 1;
    sampling.topP = 1.0f;
    sampling.repetitionPenalty = 1.0f;
    sampling.maxTokens = maxTokens;
    sampling.responseFormat = std::nullopt;
    return sampling;
}

void CaptionTranslator::warm(const LLMEngine& engine) {
    CANTAVO_ASSERT_ON(thread_);
    // Made directly from the base text, without domain or context, so no note pattern runs here.
    const std::vector<ChatMessage> messages = {
        {ChatRole::system, pack_->prompt("system.base", {{"from", "English"}, {"to", "Korean"}})},
        {ChatRole::user, "Hello."},
    };
    try {
        engine.generate(messages, greedy(32));
    } catch (const std::exception&) {
        // A model that fails to warm up is installed anyway; its first line will tell.
    }
}

}  // namespace cantavo
