#include "pipeline/translation/ChatCaption.h"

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
using Retry = CaptionResult::Retry;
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

// What a generation adds to the line's prompt: the context lines, or what a retry tells the model.
struct ChatCaption::Ask {
    bool withContext = false;
    std::optional<std::string> incomplete;
    std::optional<std::string> leftKorean;
    bool addedBook = false;
    bool changedNumbers = false;
};

// Tried in this order; the first that fires decides the caption and the rest are skipped.
const ChatCaption::Step ChatCaption::kCorrectiveSteps[] = {
    &ChatCaption::contextLeak,
    &ChatCaption::untranslatedKorean,
    &ChatCaption::borrowedFromUnrelated,
    &ChatCaption::borrowedInterpreterWord,
    &ChatCaption::incomplete,
};

ChatCaption::ChatCaption(const LLMEngine& engine, Line line, Tools tools)
    : engine_(engine), line_(std::move(line)), tools_(std::move(tools)) {
    leak_.source = line_.source;
    leak_.from = line_.from;
    leak_.target = line_.to;
    leak_.previous = line_.previous;
    leak_.recentOutputs = line_.recentOutputs;
    leak_.recentPairs = line_.recentPairs;
    spokenEnglish_ = CaptionChecks::spokenLanguage(line_.from, line_.source) == SourceLanguage::english;
    sampling_ = CaptionTranslator::greedy(std::clamp(characters(line_.source), 32, 256));
}

ChatCaption::Result ChatCaption::run() {
    firstPass();
    std::string caption = first_;
    for (const Step step : kCorrectiveSteps) {
        if (auto decided = (this->*step)()) {
            caption = std::move(*decided);
            break;
        }
    }
    result_.caption = referenceCheck(std::move(caption));
    return std::move(result_);
}

// Timed from its generation on: the prompt's assembly is not the model's time.
void ChatCaption::firstPass() {
    CaptionTranslator::Prompt prompt{
        .source = line_.source, .from = line_.from, .to = line_.to, .context = line_.context, .domain = line_.domain};
    const auto chat = CaptionTranslator::messages(tools_.pack, prompt);
    const auto started = tools_.now();
    first_ = CaptionChecks::clean(engine_.generate(chat, sampling_));
    auto& timing = result_.timing;
    timing.outputCharacters = characters(first_);
    timing.firstPassMilliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tools_.now() - started).count());
    for (const auto& message : chat) timing.promptCharacters += characters(message.content);
    timing.contextLines = static_cast<int>(line_.context.size());
}

// The first caption took material from the context lines.
std::optional<std::string> ChatCaption::contextLeak() {
    if (line_.context.empty()) return std::nullopt;
    const auto fired = CaptionChecks::leakChecks(first_, leak_);
    if (fired.empty()) return std::nullopt;
    const std::string retry = generate({});
    result_.retries.push_back(Retry::contextLeak);
    const std::string label = text::trimmedBlanks(CaptionTranslator::interpreterLabel);
    const bool certain = first_.find(label) != std::string::npos ||
                         CaptionChecks::repeatsRecentOutput(first_, leak_.recentOutputs, line_.to);
    LeakNote::Kept kept;
    if (!usable(retry, line_.source)) {
        kept = certain ? LeakNote::Kept::empty : LeakNote::Kept::first;
    } else if (certain) {
        kept = LeakNote::Kept::retry;
    } else if (leavesKorean(retry) && hangulCount(first_) < 2) {
        kept = LeakNote::Kept::first;
    } else if (!CaptionChecks::leakChecks(retry, leak_).empty()) {
        kept = contentLength(first_) < contentLength(retry) ? LeakNote::Kept::first : LeakNote::Kept::retry;
    } else {
        kept = LeakNote::Kept::retry;
    }
    result_.leakNote = LeakNote{fired, kept};
    switch (kept) {
        case LeakNote::Kept::retry: return retry;
        case LeakNote::Kept::first: return first_;
        case LeakNote::Kept::empty: return std::string();
    }
    return std::string();
}

// Korean left untranslated: asked again without context, then told what was left.
std::optional<std::string> ChatCaption::untranslatedKorean() {
    if (!leavesKorean(first_)) return std::nullopt;
    const std::string retry = generate({});
    result_.retries.push_back(Retry::untranslated);
    std::string caption = usable(retry, line_.source) && hangulShare(retry) < hangulShare(first_) ? retry : first_;
    if (hangulShare(caption) >= 0.3) {
        Ask told;
        told.leftKorean = caption;
        const std::string again = generate(told);
        if (usable(again, line_.source) && hangulShare(again) < hangulShare(caption)) caption = again;
    }
    return caption;
}

// Words of a recent caption that this line does not say.
std::optional<std::string> ChatCaption::borrowedFromUnrelated() {
    if (line_.context.empty()) return std::nullopt;
    if (!BorrowedWords::borrowsFromUnrelated(first_, line_.source, leak_.recentPairs, line_.to)) return std::nullopt;
    const std::string retry = generate({});
    result_.retries.push_back(Retry::borrowed);
    const bool korean = line_.to == TargetLanguage::korean;
    return usable(retry, line_.source) && (korean || hangulCount(retry) < 2) ? retry : first_;
}

// A name only the interpreter said, which nothing the model was given supports.
std::optional<std::string> ChatCaption::borrowedInterpreterWord() {
    const auto word = interpreterWord(first_);
    if (!word) return std::nullopt;
    const std::string retry = generate({});
    result_.retries.push_back(Retry::borrowed);
    const auto words = CaptionWords::letterWords(retry);
    const bool keepsWord = std::find(words.begin(), words.end(), *word) != words.end();
    return usable(retry, line_.source) && !leavesKorean(retry) && !keepsWord ? retry : first_;
}

// Too short for the source: asked again with the context and the short attempt.
std::optional<std::string> ChatCaption::incomplete() {
    const auto length = static_cast<double>(contentLength(line_.source));
    const auto ratio = completeRatio(line_.to, spokenEnglish_, contentLength(line_.source));
    if (!ratio || static_cast<double>(contentLength(first_)) >= *ratio * length) return std::nullopt;
    Ask again;
    again.withContext = true;
    again.incomplete = first_;
    const std::string retry = generate(again);
    result_.retries.push_back(Retry::incomplete);
    const bool worse = !CaptionChecks::leakChecks(retry, leak_).empty() || leavesKorean(retry) ||
                       BorrowedWords::borrowsFromRecent(retry, first_, leak_.recentOutputs, line_.to) ||
                       !usable(retry, line_.source) || contentLength(retry) <= contentLength(first_);
    return worse ? first_ : retry;
}

// A book name the source does not give, or numbers of a reference changed: asked again once,
// then repaired when the caption kept still does either.
std::string ChatCaption::referenceCheck(std::string caption) {
    const auto& checks = tools_.references;
    const auto& source = line_.source;
    auto addsBook = [&](std::string_view c) {
        return checks.addsBookName(c, source, line_.to, line_.context, line_.earlierSources);
    };
    auto changes = [&](std::string_view c) { return checks.changesReference(c, source, line_.to, line_.context); };
    auto score = [&](std::string_view c) { return (changes(c) ? 2 : 0) + (addsBook(c) ? 1 : 0); };
    const bool added = addsBook(caption);
    const bool changed = changes(caption);
    if (!added && !changed) return caption;
    Ask again;
    again.withContext = true;
    again.addedBook = added;
    again.changedNumbers = changed;
    const std::string retry = generate(again);
    result_.retries.push_back(added ? Retry::bookName : Retry::reference);
    if (usable(retry, source) && !leavesKorean(retry) && score(retry) < score(caption)) caption = retry;
    if (score(caption) > 0)
        caption = checks.restoreReference(caption, source, line_.to, line_.context, line_.earlierSources);
    return caption;
}

std::string ChatCaption::generate(const Ask& ask) {
    CaptionTranslator::Prompt prompt{.source = line_.source,
                                     .from = line_.from,
                                     .to = line_.to,
                                     .context = ask.withContext ? line_.context : std::vector<std::string>{},
                                     .domain = line_.domain,
                                     .incompleteAttempt = ask.incomplete,
                                     .leftKorean = ask.leftKorean,
                                     .addedBook = ask.addedBook,
                                     .changedNumbers = ask.changedNumbers};
    return CaptionChecks::clean(engine_.generate(CaptionTranslator::messages(tools_.pack, prompt), sampling_));
}

// Hangul left in a caption that should hold none.
bool ChatCaption::leavesKorean(std::string_view caption) const {
    return line_.to != TargetLanguage::korean && hangulCount(caption) >= 2;
}

// The first word of a caption that only the interpreter's lines supply and nothing the model was
// given supports; the supported text is made only when a word is suspect.
std::optional<std::string> ChatCaption::interpreterWord(const std::string& caption) {
    if (line_.context.empty() || line_.interpreterLines.empty()) return std::nullopt;
    const auto& lines = line_.interpreterLines;
    if (!BorrowedWords::borrowedInterpreterWord(caption, lines, line_.to, "", tools_.dictionary())) return std::nullopt;
    const auto supported = BorrowedWords::interpreterWordSupport(line_.source, line_.domain, tools_.pack);
    return BorrowedWords::borrowedInterpreterWord(caption, lines, line_.to, supported, tools_.dictionary());
}

}  // namespace cantavo
