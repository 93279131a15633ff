/*
 * Chooses who captions a line and keeps the context that later lines are translated with.
 * translate() first drops stale context, then looks for whole verses, then asks the chat engine if
 * there is one, and otherwise the standard engine. A chat failure or leftover Korean leads back to
 * the standard engine. Whatever the outcome, short of an error thrown to the caller, the line
 * enters the target's context, from which llmCaption() fills the next prompt. The setters swap
 * engines, pack, sermon and Bible between lines, on the same thread as the translations.
 */
#include "pipeline/translation/CaptionTranslator.h"

#include <array>
#include <chrono>
#include <exception>

#include "core/Check.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "log/DiagnosticLog.h"
#include "pipeline/ScriptureMatcher.h"
#include "pipeline/checks/EnglishWords.h"
#include "pipeline/checks/ReferenceChecks.h"
#include "pipeline/translation/SermonCaptions.h"
#include "scripture/BibleBooks.h"
#include "scripture/VerseMatching.h"

namespace cantavo {
namespace {

// Appends, then erases from the front, so the newest items stay in order: with keep 2, [a, b] and
// a new c give [b, c].
template <class T>
void appendKeeping(std::vector<T>& list, T item, std::size_t keep) {
    list.push_back(std::move(item));
    if (list.size() > keep) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(keep));
}

// The source with its final punctuation changed: a final mark dropped, otherwise a full stop added.
std::string otherFinalPunctuation(const std::string& text) {
    // One mark at most is dropped, so "Amen?!" becomes "Amen?" and "Amen" becomes "Amen.". The
    // full-width marks take several bytes, hence the cut by the mark's size and not by one.
    std::string trimmed = text::trimmedBlanks(text);
    static constexpr std::array<std::string_view, 6> marks = {".", "?", "!", "。", "？", "！"};
    for (auto mark : marks) {
        if (trimmed.ends_with(mark)) return trimmed.substr(0, trimmed.size() - mark.size());
    }
    return trimmed + ".";
}

std::string scriptureEngine(const std::string& reference, const std::string& suffix) {
    return "Scripture (" + reference + suffix + ")";
}

}  // namespace

CaptionTranslator::NotePatternTimedOut::NotePatternTimedOut(const std::string& place)
    : Error("The language pack's note pattern " + place + " took too long on this line") {}

// domainContext_ is built from pack_, which works because the class declares pack_ first; members
// are initialised in that order, not in the order of this list. A null pack becomes an empty one,
// so later code can dereference pack_ without a test.
CaptionTranslator::CaptionTranslator(StandardEngine standard, std::optional<LLMEngine> advanced,
                                     TranslationEngine engine, std::shared_ptr<const LanguagePack> pack, Checks checks,
                                     Sermons sermons)
    : standard_(std::move(standard)),
      advanced_(std::move(advanced)),
      engine_(engine),
      pack_(pack ? std::move(pack) : std::make_shared<const LanguagePack>()),
      domainContext_(sermonDomain(*pack_, false)),
      sermons_(std::move(sermons)),
      checks_(std::move(checks)) {
    // Every translator asks the sermon preparation: a translator made without its own hooks asks the
    // prepared sermon the pipeline hands over, and the empty one while there is none.
    if (!sermons_.none || !sermons_.notes) {
        Sermons prepared = sermonCaptions();
        if (!sermons_.none) sermons_.none = std::move(prepared.none);
        if (!sermons_.notes) sermons_.notes = std::move(prepared.notes);
    }
}

CaptionTranslator::~CaptionTranslator() = default;

// The domain context is left as it was: a new pack changes the prompt texts, but the domain text
// changes only through setDomainContext().
void CaptionTranslator::setPack(std::shared_ptr<const LanguagePack> pack) {
    CANTAVO_ASSERT_ON(thread_);
    pack_ = pack ? std::move(pack) : std::make_shared<const LanguagePack>();
}

const ReferenceChecks& CaptionTranslator::references() const {
    if (checks_.references) return *checks_.references;
    // Built on the first call that needs it and shared by the translators that were given no
    // checks of their own.
    static const ReferenceChecks shared(ReferenceChecks::bibleBooks());
    return shared;
}

const EnglishWords* CaptionTranslator::dictionary() {
    // The outer optional records that the question was asked. A null word list is therefore
    // remembered too, and the loader does not run again for each line. The returned pointer stays
    // owned by dictionary_.
    if (!dictionary_) {
        if (checks_.dictionary) {
            dictionary_ = checks_.dictionary();
        } else {
            static const auto system = EnglishWords::load(EnglishWords::systemFiles(), BibleBooks::englishNames());
            dictionary_ = system;
        }
    }
    return dictionary_->get();
}

double CaptionTranslator::hangulShare(std::string_view text) {
    // The minimum of 1 keeps an empty text from dividing by zero. Three syllables in a content
    // length of 12 give 0.25.
    const auto length = std::max<std::size_t>(contentLength(text), 1);
    return static_cast<double>(CaptionWords::hangulCount(text)) / static_cast<double>(length);
}

void CaptionTranslator::setPrep(std::shared_ptr<const PreparedSermon> prep) {
    CANTAVO_ASSERT_ON(thread_);
    // A null sermon clears prep_, and wholeVerses() and domain() then turn to sermons_.none.
    prep_ = prep && sermons_.notes ? sermons_.notes(std::move(prep)) : nullptr;
}

namespace {

// The scripture matcher as the translator asks it.
class MatcherVerses : public CaptionBible {
public:
    // Shares ownership of the matcher, so it lives at least as long as the translator's bible_
    // refers to it.
    explicit MatcherVerses(std::shared_ptr<ScriptureMatcher> matcher) : matcher_(std::move(matcher)) {}
    std::optional<VerseMatch> match(const std::string& line) const override { return matcher_->match(line); }
    std::optional<VerseText> matchEnglish(const std::string& line) const override {
        return matcher_->matchEnglish(line);
    }
    std::optional<std::string> englishVersion() const override {
        return matcher_->captionVersion(ScriptureMatcher::Language::english);
    }

private:
    std::shared_ptr<ScriptureMatcher> matcher_;
};

}  // namespace

void CaptionTranslator::setBible(std::shared_ptr<ScriptureMatcher> bible) {
    CANTAVO_ASSERT_ON(thread_);
    // Without a matcher, translate() skips the search for English verses and names no version
    // beside an English verse.
    bible_ = bible ? std::make_shared<MatcherVerses>(std::move(bible)) : nullptr;
}

std::string CaptionTranslator::translateStandard(const std::string& text, TargetLanguage to) {
    CANTAVO_ASSERT_ON(thread_);
    return standard_.translate(text, to);
}

void CaptionTranslator::warmStandard() {
    CANTAVO_ASSERT_ON(thread_);
    try {
        if (standard_.warm) {
            standard_.warm();
        } else {
            // An engine without a warm-up of its own is readied by a real translation, whose text
            // is thrown away.
            standard_.translate("Hello.", TargetLanguage::korean);
        }
    } catch (const std::exception&) {
        // Warming up only readies the engine; its first line tells what fails.
    }
}

const LLMEngine* CaptionTranslator::chatEngine() const {
    switch (engine_) {
        case TranslationEngine::standard: return nullptr;
        case TranslationEngine::highPerformance:
            // A missing high-performance engine falls through to the advanced one. If that is
            // missing too, the result is null and translate() uses the standard engine.
            if (highPerformance_) return &*highPerformance_;
            [[fallthrough]];
        case TranslationEngine::advanced: return advanced();
    }
    return nullptr;
}

std::string CaptionTranslator::workingEngine() const {
    CANTAVO_ASSERT_ON(thread_);
    // This is the engine a line would be sent to first; the result of translate() can still name
    // the standard engine after a fallback, or a scripture reference.
    const LLMEngine* chat = chatEngine();
    return chat ? chat->name : standard_.name;
}

std::optional<VerseText> CaptionTranslator::wholeVerses(const std::string& text) const {
    // A prepared sermon takes precedence over the empty one. bible_ may be null here and is passed
    // on as it is.
    const CaptionSermon* sermon = prep_ ? prep_.get() : sermons_.none.get();
    if (!sermon) return std::nullopt;
    return sermon->wholeVerses(text, bible_.get(), *pack_);
}

CaptionResult CaptionTranslator::translate(const std::string& text, SourceLanguage from, TargetLanguage to, double at) {
    CANTAVO_ASSERT_ON(thread_);
    // Must come before anything reads the context, or lines from before a long pause would reach
    // the prompt.
    refreshContext(to, at);

    // A line that reads whole verses is captioned with the verses themselves.
    if (to == TargetLanguage::english) {
        // A verse found without English text does not count: the line goes on to the engines.
        if (auto verse = wholeVerses(text); verse && verse->english) {
            addScripture(text, *verse->english, to, at);
            std::string suffix;
            // The version is named only for a verse that carries a source. Reference "John 3:16"
            // with version "WEB" gives "Scripture (John 3:16, WEB)"; without a version it is
            // "Scripture (John 3:16)".
            if (verse->source && bible_) {
                if (auto version = bible_->englishVersion()) suffix = ", " + *version;
            }
            CaptionResult result;
            result.text = *verse->english;
            result.engine = scriptureEngine(verse->reference, suffix);
            return result;
        }
    }
    // The source must be given as English: a line marked autoDetect goes to the engines.
    if (to == TargetLanguage::korean && from == SourceLanguage::english && bible_) {
        if (auto verse = bible_->matchEnglish(text)) {
            addScripture(text, verse->korean, to, at);
            CaptionResult result;
            result.text = verse->korean;
            result.engine = scriptureEngine(verse->reference, ", " + verse->source.value_or(""));
            return result;
        }
    }

    CaptionResult result;
    std::string caption;
    if (const LLMEngine* chat = chatEngine()) {
        std::exception_ptr chatError;
        try {
            auto attempt = llmCaption(*chat, text, from, to);
            caption = std::move(attempt.caption);
            result.engine = chat->name;
            result.retries = std::move(attempt.retries);
            result.timing = attempt.timing;
            if (attempt.leakNote) result.leakNote = attempt.leakNote->description();
        } catch (const std::exception& error) {
            // Kept so that it can be thrown later if the standard engine fails as well. The
            // fallback runs after this handler, outside the first try block.
            chatError = std::current_exception();
            if (dynamic_cast<const NotePatternTimedOut*>(&error)) {
                DiagnosticLog("pipeline").notice(std::string(error.what()) + "; the standard engine translates it");
            }
        }
        if (chatError) {
            StandardCaption standard;
            try {
                standard = standardCaption(text, to);
            } catch (...) {
                // The caller gets the chat model's error, not the standard engine's, since the
                // chat model was the engine chosen.
                std::rethrow_exception(chatError);
            }
            caption = std::move(standard.caption);
            result.engine = standard_.name;
            result.fallback = CaptionResult::Fallback::llmError;
            // Two syllables are the threshold, so a single stray one does not cost a second
            // translation. A Korean target is excluded because Hangul is expected there.
            result.retries = std::move(standard.notes);
        } else if (to != TargetLanguage::korean && CaptionWords::hangulCount(caption) >= 2) {
            // Korean left in the caption: the standard engine's sentences may do better.
            try {
                std::string bySentence = standardBySentence(text, to);
                // The share must be strictly smaller, so on a tie the chat caption stays. With 4
                // syllables in a length of 20 (0.2), a replacement at 0.1 wins and one at 0.2 does
                // not.
                if (CaptionChecks::usable(bySentence, text) && hangulShare(bySentence) < hangulShare(caption)) {
                    caption = std::move(bySentence);
                    // Only the caption and the engine name change; retries, timing and leak note
                    // still describe the chat attempt that was replaced.
                    result.engine = standard_.name;
                    result.fallback = CaptionResult::Fallback::stillKorean;
                }
            } catch (const std::exception&) {
                // The chat model's caption stands.
            }
        }
    } else {
        // No handler surrounds this call: an error leaves translate(), and the line is not added
        // to the context.
        auto standard = standardCaption(text, to);
        caption = std::move(standard.caption);
        result.engine = standard_.name;
        result.retries = std::move(standard.notes);
    }

    if (CaptionChecks::usable(caption, text)) {
        // The caption is copied into the context before the next line moves it into the result;
        // the other order would remember an emptied string.
        rememberTranslated(text, caption, to);
        result.text = std::move(caption);
    } else {
        // The source still helps to understand the next line, so it is kept even though
        // result.text stays none.
        rememberUntranslated(text, to);
    }
    return result;
}

ChatCaption::Result CaptionTranslator::llmCaption(const LLMEngine& engine, const std::string& text, SourceLanguage from,
                                                  TargetLanguage to) {
    ChatCaption::Line line;
    line.source = text;
    line.from = from;
    line.to = to;
    const auto lines = history(to);
    for (const auto& context : lines) {
        // The prompt's context lines carry the interpreter label, while interpreterLines holds the
        // bare words.
        line.context.push_back(context.interpreter ? std::string(interpreterLabel) + context.text : context.text);
        if (context.interpreter) line.interpreterLines.push_back(context.text);
    }
    // Only the newest line can be the previous one. If the interpreter spoke last, it stays unset
    // and no older line takes its place.
    if (!lines.empty() && !lines.back().interpreter) line.previous = lines.back().text;
    line.recentOutputs = outputHistory(to);
    line.recentPairs = pairHistory(to);
    line.earlierSources = bookHistory(to);
    line.domain = domain(text);
    // The dictionary is passed as a function, so the word lists are not loaded until the attempt
    // asks for them. The captured this stays valid because the attempt ends within this call.
    ChatCaption attempt(engine, std::move(line),
                        {*pack_, references(), [this] { return dictionary(); },
                         [this] { return clock_ ? clock_() : std::chrono::steady_clock::now(); }});
    return attempt.run();
}

CaptionTranslator::StandardCaption CaptionTranslator::standardCaption(const std::string& text, TargetLanguage to) {
    CANTAVO_ASSERT_ON(thread_);
    // Every outcome starts from this cut. Nothing removed: the caption stands without a note. A
    // number removed and the rest sound: one verseNumber note. The rest still reading as an
    // invented verse: one more try below.
    const auto cut = references().withoutVerseNumber(standard_.translate(text, to), text);
    if (!cut.removed) return {cut.caption, {}};
    if (!ReferenceChecks::inventsVerse(cut.caption, text)) return {cut.caption, {Retry::verseNumber}};

    // Read as an invented verse: the engine is asked again with other final punctuation.
    std::string again;
    try {
        again = standard_.translate(otherFinalPunctuation(text), to);
    } catch (const std::exception&) {
        // A failure of the second try is not thrown, unlike one of the first. It gives an empty
        // caption with the retry noted, the same answer as when the second caption invents a verse
        // again.
        return {"", {Retry::inventedVerse}};
    }
    auto recut = references().withoutVerseNumber(again, text);
    if (ReferenceChecks::inventsVerse(recut.caption, text)) return {"", {Retry::inventedVerse}};
    return {std::move(recut.caption), {Retry::inventedVerse}};
}

std::string CaptionTranslator::standardBySentence(const std::string& text, TargetLanguage to) {
    CANTAVO_ASSERT_ON(thread_);
    // Translated first because it is both the measure for the joined sentences and the answer
    // whenever they cannot be used.
    std::string whole = references().withoutVerseNumber(standard_.translate(text, to), text).caption;
    const auto sentences = ReferenceChecks::sentences(text);
    if (sentences.size() < 2) return whole;
    std::string joined;
    for (const auto& sentence : sentences) {
        std::string caption;
        try {
            // Each caption is checked against its own sentence, so a number that stands elsewhere
            // in the line does not excuse one invented here.
            caption = references().withoutVerseNumber(standard_.translate(sentence, to), sentence).caption;
        } catch (const std::exception&) {
            return whole;  // a sentence without translation leaves the whole line's caption
        }
        if (!joined.empty()) joined += ' ';
        joined += caption;
    }
    // Compares user-visible characters, not bytes. For a whole caption of 20 the limit is 26: a
    // joined text of 27 is taken, one of 26 is not.
    if (static_cast<double>(text::graphemeCount(joined)) > 1.3 * static_cast<double>(text::graphemeCount(whole))) {
        return joined;
    }
    return whole;
}

// --- Context ---

void CaptionTranslator::resetContext() {
    CANTAVO_ASSERT_ON(thread_);
    // The recent sources go too: a book named in an earlier session was not named in this one.
    context_.clear();
}

void CaptionTranslator::refreshContext(TargetLanguage target, double at) {
    CANTAVO_ASSERT_ON(thread_);
    auto& context = context_[target];
    // With the last line at 100 s, a line at 115 s keeps the context and one at 115.5 s drops it.
    // The book sources survive the pause; resetContext() is what clears them.
    if (context.last && at - *context.last > kContextGap) {
        context.history.clear();
        context.outputs.clear();
        context.pairs.clear();
    }
    context.last = at;
}

// Does not touch the target's last time, so callers that know the time call refreshContext()
// first.
void CaptionTranslator::remember(ContextLine line, TargetLanguage target) {
    CANTAVO_ASSERT_ON(thread_);
    appendKeeping(context_[target].history, std::move(line), kContextLines);
}

void CaptionTranslator::rememberUntranslated(const std::string& text, TargetLanguage target) {
    CANTAVO_ASSERT_ON(thread_);
    remember({text, false}, target);
    appendKeeping(context_[target].books, text, kBookLines);
}

void CaptionTranslator::rememberTranslated(const std::string& text, const std::string& caption, TargetLanguage target) {
    // Adds the source to the history and the book sources; the lines below add what only a
    // captioned line has.
    rememberUntranslated(text, target);
    auto& context = context_[target];
    appendKeeping(context.outputs, caption, kContextLines);
    appendKeeping(context.pairs, CaptionWords::CaptionPair{text, caption}, kContextLines);
}

void CaptionTranslator::addInterpretation(const std::string& text, TargetLanguage target, double at) {
    CANTAVO_ASSERT_ON(thread_);
    refreshContext(target, at);
    // The words serve as context line and as recent caption alike. They make no pair and no book
    // source, since no source text belongs to them.
    remember({text, true}, target);
    appendKeeping(context_[target].outputs, text, kContextLines);
}

void CaptionTranslator::addScripture(const std::string& text, const std::string& caption, TargetLanguage target,
                                     double at) {
    CANTAVO_ASSERT_ON(thread_);
    // When translate() calls this it has already refreshed with the same time, so the gap is zero
    // and nothing more is dropped.
    refreshContext(target, at);
    remember({text, false}, target);
    auto& context = context_[target];
    appendKeeping(context.outputs, caption, kContextLines);
    appendKeeping(context.pairs, CaptionWords::CaptionPair{text, caption}, kContextLines);
}

std::optional<std::string> CaptionTranslator::domain(const std::string& source) const {
    CANTAVO_ASSERT_ON(thread_);
    // Without a domain text the sermon's notes are not asked for either. Otherwise the domain
    // comes first, then a blank line, then the notes for this source.
    if (!domainContext_) return std::nullopt;
    const CaptionSermon* sermon = prep_ ? prep_.get() : sermons_.none.get();
    if (sermon) {
        if (auto notes = sermon->promptNotes(source, bible_.get(), *pack_)) return *domainContext_ + "\n\n" + *notes;
    }
    return domainContext_;
}

std::vector<CaptionTranslator::ContextLine> CaptionTranslator::history(TargetLanguage target) const {
    CANTAVO_ASSERT_ON(thread_);
    // Looks up with find() because operator[] would add an entry, which a const method cannot do.
    // A target not yet seen gives an empty list, and the copy returned is unaffected by later
    // lines; the three getters below work alike.
    auto found = context_.find(target);
    return found == context_.end() ? std::vector<ContextLine>{} : found->second.history;
}

std::vector<std::string> CaptionTranslator::outputHistory(TargetLanguage target) const {
    CANTAVO_ASSERT_ON(thread_);
    auto found = context_.find(target);
    return found == context_.end() ? std::vector<std::string>{} : found->second.outputs;
}

std::vector<CaptionWords::CaptionPair> CaptionTranslator::pairHistory(TargetLanguage target) const {
    CANTAVO_ASSERT_ON(thread_);
    auto found = context_.find(target);
    return found == context_.end() ? std::vector<CaptionWords::CaptionPair>{} : found->second.pairs;
}

std::vector<std::string> CaptionTranslator::bookHistory(TargetLanguage target) const {
    CANTAVO_ASSERT_ON(thread_);
    auto found = context_.find(target);
    return found == context_.end() ? std::vector<std::string>{} : found->second.books;
}

}  // namespace cantavo
