// The chat model's caption of one line: a greedy first pass with the line's context, the first
// corrective stage whose check fires, and the reference check.
#include <algorithm>
#include <chrono>

#include "core/Text.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/BorrowedWords.h"
#include "pipeline/checks/ReferenceChecks.h"
#include "pipeline/translation/CaptionTranslator.h"

namespace cantavo {
namespace {

using CaptionChecks::LeakNote;
using CaptionChecks::usable;
using CaptionWords::hangulCount;
constexpr auto hangulShare = &CaptionTranslator::hangulShare;

int characters(std::string_view text) { return static_cast<int>(text::graphemeCount(text)); }

// The shortest caption the source's length asks for, as a share of its content length; none when
// the target and the spoken language need no completeness check at that length.
std::optional<double> completeRatio(TargetLanguage target, bool spokenEnglish, std::size_t length) {
    auto from = [length](std::size_t least, double ratio) -> std::optional<double> {
        if (length >= least) return ratio;
        return std::nullopt;
    };
    switch (target) {
        case TargetLanguage::korean: return spokenEnglish ? from(40, 0.33) : std::nullopt;
        case TargetLanguage::english: return from(15, 1.1);
        case TargetLanguage::japanese: return spokenEnglish ? from(40, 0.2) : from(15, 0.6);
        case TargetLanguage::chinese: return spokenEnglish ? from(40, 0.12) : from(15, 0.4);
        case TargetLanguage::spanish:
        case TargetLanguage::portuguese: return spokenEnglish ? from(20, 0.8) : from(15, 1.2);
    }
    return std::nullopt;
}

}  // namespace

CaptionTranslator::ChatCaption CaptionTranslator::llmCaption(const LLMEngine& engine, const std::string& text,
                                                             SourceLanguage from, TargetLanguage to) {
    // The working values, from the target's context.
    std::vector<std::string> context;
    std::vector<std::string> interpreterLines;
    const auto lines = history(to);
    for (const auto& line : lines) {
        context.push_back(line.interpreter ? std::string(interpreterLabel) + line.text : line.text);
        if (line.interpreter) interpreterLines.push_back(line.text);
    }
    CaptionChecks::LeakContext leak;
    leak.source = text;
    leak.from = from;
    leak.target = to;
    if (!lines.empty() && !lines.back().interpreter) leak.previous = lines.back().text;
    leak.recentOutputs = outputHistory(to);
    leak.recentPairs = pairHistory(to);
    const auto earlier = bookHistory(to);
    const bool spokenEnglish = CaptionChecks::spokenLanguage(from, text) == SourceLanguage::english;
    const bool korean = to == TargetLanguage::korean;
    const auto domainText = domain(text);
    const ChatSampling sampling = greedy(std::clamp(characters(text), 32, 256));
    // Hangul left in a caption that should hold none.
    auto leavesKorean = [&](std::string_view caption) { return !korean && hangulCount(caption) >= 2; };

    struct Ask {
        bool withContext = false;
        std::optional<std::string> incomplete;
        std::optional<std::string> leftKorean;
        bool addedBook = false;
        bool changedNumbers = false;
    };
    auto generate = [&](const Ask& ask) {
        static const std::vector<std::string> none;
        const auto chat = messages(text, from, to, ask.withContext ? context : none, domainText, ask.incomplete,
                                   ask.leftKorean, ask.addedBook, ask.changedNumbers);
        return CaptionChecks::clean(engine.generate(chat, sampling));
    };

    // The first word of a caption that only the interpreter's lines supply and nothing the model
    // was given supports; the supported text is made only when a word is suspect.
    auto interpreterWord = [&](const std::string& caption) -> std::optional<std::string> {
        if (context.empty() || interpreterLines.empty()) return std::nullopt;
        if (!BorrowedWords::borrowedInterpreterWord(caption, interpreterLines, to, "", dictionary()))
            return std::nullopt;
        const auto supported = BorrowedWords::interpreterWordSupport(text, domainText, *LanguagePack::current());
        return BorrowedWords::borrowedInterpreterWord(caption, interpreterLines, to, supported, dictionary());
    };

    ChatCaption out;

    // First pass, timed from its generation on: the prompt's assembly is not the model's time.
    auto now = [this] { return clock_ ? clock_() : std::chrono::steady_clock::now(); };
    const auto chat = messages(text, from, to, context, domainText, std::nullopt, std::nullopt, false, false);
    const auto started = now();
    const std::string first = CaptionChecks::clean(engine.generate(chat, sampling));
    out.timing.outputCharacters = characters(first);
    out.timing.firstPassMilliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now() - started).count());
    for (const auto& message : chat) out.timing.promptCharacters += characters(message.content);
    out.timing.contextLines = static_cast<int>(context.size());

    std::string caption = first;
    const auto fired =
        context.empty() ? std::vector<CaptionChecks::LeakCheck>{} : CaptionChecks::leakChecks(first, leak);

    if (!fired.empty()) {
        // The first caption took material from the context lines.
        const std::string retry = generate({});
        out.retries.push_back(Retry::contextLeak);
        const std::string label = text::trimmedBlanks(interpreterLabel);
        const bool certain =
            first.find(label) != std::string::npos || CaptionChecks::repeatsRecentOutput(first, leak.recentOutputs, to);
        LeakNote::Kept kept;
        if (!usable(retry, text)) {
            kept = certain ? LeakNote::Kept::empty : LeakNote::Kept::first;
        } else if (certain) {
            kept = LeakNote::Kept::retry;
        } else if (leavesKorean(retry) && hangulCount(first) < 2) {
            kept = LeakNote::Kept::first;
        } else if (!CaptionChecks::leakChecks(retry, leak).empty()) {
            kept = contentLength(first) < contentLength(retry) ? LeakNote::Kept::first : LeakNote::Kept::retry;
        } else {
            kept = LeakNote::Kept::retry;
        }
        caption = kept == LeakNote::Kept::retry ? retry : kept == LeakNote::Kept::first ? first : std::string();
        out.leakNote = LeakNote{fired, kept};
    } else if (leavesKorean(first)) {
        // Korean left untranslated: asked again without context, then told what was left.
        const std::string retry = generate({});
        out.retries.push_back(Retry::untranslated);
        caption = usable(retry, text) && hangulShare(retry) < hangulShare(first) ? retry : first;
        if (hangulShare(caption) >= 0.3) {
            Ask told;
            told.leftKorean = caption;
            const std::string again = generate(told);
            if (usable(again, text) && hangulShare(again) < hangulShare(caption)) caption = again;
        }
    } else if (!context.empty() && BorrowedWords::borrowsFromUnrelated(first, text, leak.recentPairs, to)) {
        const std::string retry = generate({});
        out.retries.push_back(Retry::borrowed);
        caption = usable(retry, text) && (korean || hangulCount(retry) < 2) ? retry : first;
    } else if (auto word = interpreterWord(first); word) {
        // A name only the interpreter said, which nothing the model was given supports.
        const std::string retry = generate({});
        out.retries.push_back(Retry::borrowed);
        const auto words = CaptionWords::letterWords(retry);
        const bool keepsWord = std::find(words.begin(), words.end(), *word) != words.end();
        caption = usable(retry, text) && !leavesKorean(retry) && !keepsWord ? retry : first;
    } else if (auto ratio = completeRatio(to, spokenEnglish, contentLength(text));
               ratio && static_cast<double>(contentLength(first)) < *ratio * static_cast<double>(contentLength(text))) {
        // Too short for the source: asked again with the context and the short attempt.
        Ask again;
        again.withContext = true;
        again.incomplete = first;
        const std::string retry = generate(again);
        out.retries.push_back(Retry::incomplete);
        const bool worse = !CaptionChecks::leakChecks(retry, leak).empty() || leavesKorean(retry) ||
                           BorrowedWords::borrowsFromRecent(retry, first, leak.recentOutputs, to) ||
                           !usable(retry, text) || contentLength(retry) <= contentLength(first);
        caption = worse ? first : retry;
    }

    // The reference check, on whatever caption was decided.
    const auto& checks = references();
    auto addsBook = [&](std::string_view c) { return checks.addsBookName(c, text, to, context, earlier); };
    auto changes = [&](std::string_view c) { return checks.changesReference(c, text, to, context); };
    auto score = [&](std::string_view c) { return (changes(c) ? 2 : 0) + (addsBook(c) ? 1 : 0); };
    const bool added = addsBook(caption);
    const bool changed = changes(caption);
    if (added || changed) {
        Ask again;
        again.withContext = true;
        again.addedBook = added;
        again.changedNumbers = changed;
        const std::string retry = generate(again);
        out.retries.push_back(added ? Retry::bookName : Retry::reference);
        if (usable(retry, text) && !leavesKorean(retry) && score(retry) < score(caption)) caption = retry;
        if (score(caption) > 0) caption = checks.restoreReference(caption, text, to, context, earlier);
    }

    out.caption = std::move(caption);
    return out;
}

}  // namespace cantavo
