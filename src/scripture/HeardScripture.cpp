/*
 * Decides which Bible references spoken in a line are meant and turns them into mentions, keeping
 * track of the passage being read so that bare verse numbers can be completed. hear() drives the
 * work: it takes up readings found by the matching queues, lets a line about the service's text
 * move the reading place, then passes each reference through the correction check, the quote
 * judgement and the staleness tests before loading its verses. The reading place, the anchors, the
 * shown verses and the previous line's names carry over between calls, so lines must arrive in
 * order and on one thread. A stale reference leaves the reading place where it was.
 */
#include "scripture/HeardScripture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/Check.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "log/SessionLog.h"
#include "scripture/BibleBooks.h"
#include "scripture/BookGuess.h"
#include "scripture/HeardScriptureParts.h"

namespace cantavo {
namespace {

// How long a reading place resolves bare verse numbers, how long a shown verse is not shown again,
// and how long a short line may follow its passage.
constexpr double kPlaceSeconds = 300;
constexpr double kShownSeconds = 180;
constexpr double kShortLineSeconds = 60;
// A line of fewer syllable pairs is judged by its time, not its words.
constexpr std::size_t kShortLinePairs = 20;
// The share of a line's pairs that the verses' text must hold for the line to read them.
constexpr double kReadShare = 0.2;
// A mention shows at most this many verses.
constexpr int kMentionVerses = 6;

struct Expressions {
    // The line speaks of the service's text (본문, 오늘본문), not inside a longer word.
    Regex textWord{"(?<![가-힣])(?:오늘)?본문"};
    // Reference words, removed before measuring what a line reads.
    Regex referenceWords{"\\d+\\s?(?:절|장|편)(?:에서부터|으로부터|로부터|에서|부터|으로|로|에는|에|까지)?"};
    // The line names a chapter or psalm.
    Regex chapterMarker{"\\d+\\s?[장편]"};
};

// The patterns are compiled on the first call and reused afterwards, so no line pays for compiling
// them again.
const Expressions& expressions() {
    static const Expressions compiled;
    return compiled;
}

// A place counts as settled only when the reference names exactly one book and is not marked
// unsettled; two candidate books make it unsettled whatever the flag says.
SpokenReference::Place placeOf(const SpokenReference& r) {
    return {r.books, r.chapter, !r.unsettled && r.books.size() == 1};
}

// "요한복음 3:16" of a reference for the log: the first book's Korean name, the chapter and the
// first verse (0 without verses).
std::string logReference(const SpokenReference& r) {
    std::string name = r.books.empty() ? "" : heard::koreanName(r.books.front());
    return name + " " + std::to_string(r.chapter) + ":" + std::to_string(r.verses ? r.verses->lower : 0);
}

// The syllable pairs of a line once the reference words are out of it.
CharacterPairs readPairs(const std::string& text) {
    // A space takes the place of each reference word, so the text on its two sides does not run
    // together into one word.
    return Scripture::hangulPairs(expressions().referenceWords.replaceAll(text, " "));
}

bool contains(const std::vector<int>& books, int book) {
    return std::find(books.begin(), books.end(), book) != books.end();
}

}  // namespace

namespace heard {

// A number the book table does not hold gives an empty name, so log lines can be built without
// checking first.
std::string koreanName(int book) {
    const BibleBooks::Numbered* entry = BibleBooks::book(book);
    return entry ? entry->korean : std::string();
}

std::string englishName(int book) {
    const BibleBooks::Numbered* entry = BibleBooks::book(book);
    return entry ? entry->english : std::string();
}

// The share is measured against the quote, so a long verse is not marked down for its other words:
// a quote of 4 pairs with 3 found in the text gives 0.75. An empty quote gives 0 instead of
// dividing by zero.
double shareOf(const CharacterPairs& quote, const CharacterPairs& text) {
    if (quote.empty()) return 0;
    return static_cast<double>(Scripture::commonCount(text, quote)) / static_cast<double>(quote.size());
}

}  // namespace heard

// A missing pack or log is replaced here, so pack_ and log_ can be used without a check; echo_ may
// stay empty and is tested in echo(). loaded_ takes the member library_, because the parameter has
// already been moved from; this relies on library_ being declared before loaded_.
HeardScripture::HeardScripture(std::shared_ptr<const BibleLibrary> library, bool on, std::optional<std::string> korean,
                               std::optional<std::string> english, bool queues,
                               std::shared_ptr<const LanguagePack> pack, Log log, Log echo)
    : library_(std::move(library)),
      on_(on),
      queues_(queues),
      pack_(pack ? std::move(pack) : std::make_shared<const LanguagePack>()),
      log_(log ? std::move(log) : Log([](const std::string& line) {
          SessionLog::shared().write(line, std::chrono::system_clock::now());
      })),
      echo_(std::move(echo)),
      loaded_(library_, std::move(korean), std::move(english)) {}

// Defined here because chapterPairs_ owns BookIndex objects, a type the header only declares, and
// destroying them needs its full definition.
HeardScripture::~HeardScripture() = default;

void HeardScripture::echo(const std::string& line) const {
    if (echo_) echo_(line);
}

void HeardScripture::write(const std::string& line) const {
    log_(line);
    echo(line);
}

std::string HeardScripture::place(int chapter, VerseRange verses) {
    std::string out = std::to_string(chapter);
    out += ':';
    out += std::to_string(verses.lower);
    if (verses.upper != verses.lower) {
        out += '-';
        out += std::to_string(verses.upper);
    }
    return out;
}

std::optional<int> HeardScripture::bookNumber(std::string_view name) {
    for (const auto& entry : BibleBooks::numbered())
        if (entry.korean == name) return entry.number;
    return std::nullopt;
}

// Matching runs on other queues and leaves its readings in loaded_; draining them here keeps
// readingBook_ and anchored_ changed on the hearing thread alone. When several wait, the last one
// decides readingBook_. The reading place itself does not move.
void HeardScripture::takeUpReadings() {
    for (const LoadedVerses::Reading& reading : loaded_.takeReadings()) {
        readingBook_ = reading.book;
        anchor({{reading.book}, reading.chapter, true});
    }
}

// ---- Lines

std::vector<HeardScripture::Mention> HeardScripture::hear(const std::string& heardText, double at,
                                                          const std::vector<std::string>& passages,
                                                          const std::optional<std::string>& recognized,
                                                          const std::set<int>& explained) {
    // Lines come from recognisers: bytes that are not UTF-8 become U+FFFD before any pattern reads them.
    const std::string text = text::validUtf8(heardText);
    CANTAVO_ASSERT_ON(thread_);
    takeUpReadings();
    // A book name that ended the previous line serves this line alone, so it is taken out here.
    // This comes before the on_ test, so a line heard while lookup is off uses it up too.
    const std::optional<int> carried = std::exchange(priorEndingBook_, std::nullopt);
    if (!on_) return {};

    // What the line names by itself, without the reading place; several steps ask for it.
    const std::vector<SpokenReference> namedInLine =
        SpokenReferences::find(text, std::nullopt, carried, pack_->chapterCounts);
    const bool speaksOfText = expressions().textWord.search(text);
    // This must come before placeInForce is worked out, so that a bare verse number in the same
    // line is completed from the place just turned to.
    if (speaksOfText) turnToText(at, passages, namedInLine);

    std::set<int> guessed;
    const bool heardDiffers = recognized && *recognized != text;
    // What remains in guessed are books that appear only after correction: if the recogniser's
    // line names book 43 and the corrected one names 43 and 45, guessed is {45}.
    if (heardDiffers) {
        guessed = BookGuess::books(text, pack_->chapterCounts);
        for (int book : BookGuess::books(*recognized, pack_->chapterCounts)) guessed.erase(book);
    }

    // The window includes its end: a place set at 100 s still completes verse numbers at 400 s,
    // but not at 401 s.
    const bool placeInForce = current_ && at - current_->at <= kPlaceSeconds;
    std::vector<SpokenReference> plain;
    std::vector<SpokenReference> references;
    // The second search lets the place complete bare verse numbers. plain keeps the search without
    // it, so the loop can tell what the line named by itself from what the place supplied.
    if (placeInForce) {
        plain = namedInLine;
        references = SpokenReferences::find(text, current_->place, carried, pack_->chapterCounts);
    } else {
        references = namedInLine;
    }

    // The previous line's names support just the line after it, so they end here. A book name at
    // the end of this line is still kept for a chapter that opens the next.
    if (references.empty()) {
        priorFullNames_.clear();
        priorEndingBook_ = SpokenReferences::bookAtEnd(text);
        return {};
    }

    std::vector<Mention> result;
    std::vector<SpokenReference> fullNames;
    std::optional<int> skippedChapter;
    std::optional<CharacterPairs> quote;  // the words the line quotes, once asked for
    for (const SpokenReference& r : references) {
        // Collects names for judging the next line's quote. A reference counts when the line
        // itself named the same books and chapter with certainty and the verses overlap, so 3:16
        // counts beside 3:16-18. This happens before the checks below, so a reference that is then
        // not shown can still count.
        if (r.books.size() == 1 && r.verses) {
            bool full = std::any_of(namedInLine.begin(), namedInLine.end(), [&](const SpokenReference& n) {
                return n.certain && n.books == r.books && n.chapter == r.chapter && n.verses &&
                       n.verses->overlaps(*r.verses);
            });
            if (full) fullNames.push_back(r);
        }

        // One book that was heard, or that earlier forms explain, is enough to keep the reference.
        // The test for empty books is needed because all_of is true for an empty list.
        bool weak = heardDiffers && !r.books.empty() &&
                    std::all_of(r.books.begin(), r.books.end(), [&](int b) { return guessed.count(b) > 0; }) &&
                    std::none_of(r.books.begin(), r.books.end(), [&](int b) { return explained.count(b) > 0; });
        if (weak) {
            write("Bible Lookup: " + logReference(r) + " not shown: weak book guess");
            continue;
        }

        const bool namedOutright = !placeInForce || std::find(plain.begin(), plain.end(), r) != plain.end();
        if (skippedChapter && r.chapter == *skippedChapter) continue;

        QuoteDecision decision{r};
        if (!quote) quote = quotePairs(text);
        // A settled reference that the place completed is judged only against a quote of more than
        // two pairs; with fewer, the decision stays as set above, neither confirmed nor
        // retargeted.
        if (namedOutright || r.unsettled || quote->size() > 2) {
            decision = judgeQuote(*quote, r, priorFullNames_, namedInLine);
        }
        if (decision.suppress) {
            write("Bible Lookup: " + logReference(r) + " not shown: the quoted words agree with more than one verse");
            continue;
        }
        // When the quote moves a reference from chapter 3 to chapter 4, later references to
        // chapter 3 in this line are passed over by the skippedChapter test.
        if (decision.retargeted && decision.reference.chapter != r.chapter) skippedChapter = r.chapter;
        const SpokenReference& d = decision.reference;

        bool stale = false;
        bool anotherBook = false;
        if (!namedOutright && current_) {
            if (!speaksOfText && !decision.confirmed && r.verses) stale = !reads(text, r, at - current_->at);
            // A bare verse number completed outside the book last read aloud is doubted, unless
            // the line names a chapter or its own words read the verse.
            if (d.verses && readingBook_ && !contains(d.books, *readingBook_) &&
                !expressions().chapterMarker.search(text)) {
                anotherBook = !readsOpenVerse(text, d);
            }
        }

        bool suppressed = false;
        if (stale) {
            // Uses the same threshold as reads(), so the log tells which of its two tests failed.
            std::string why = readPairs(text).size() < kShortLinePairs
                                  ? "a short line " + std::to_string(static_cast<long long>(at - current_->at)) +
                                        " s after the passage"
                                  : std::string("the line does not read it");
            write("Bible Lookup: " + logReference(d) + " not shown: " + why);
            suppressed = true;
        } else {
            SpokenReference::Place place = placeOf(d);
            // Moving to another place drops the book read aloud and forgets verses shown
            // elsewhere, so those can be shown again on return even within 180 s.
            if (!current_ || !(current_->place == place)) {
                readingBook_.reset();
                keepShown(d.books, d.chapter);
            }
            // Set even when the place is unchanged, so the 300 s run from the latest reference and
            // not from the first.
            current_ = Current{place, at};
            if (namedOutright) {
                if (d.certain && d.verses && d.books.size() == 1) anchor({d.books, d.chapter, !d.unsettled});
            } else {
                if (anotherBook && d.certain)
                    write("Bible Lookup: " + logReference(d) + " not shown: another book is being read");
                suppressed = anotherBook;
            }
        }

        // Stale and doubted references are loaded too, so a later line that reads their verses
        // aloud can still be matched.
        for (int book : d.books) load(book, d.chapter, d.verses);

        // The operator's queue gets one mention per candidate book, with doubtful ones marked by
        // check instead of dropped. Captions take just the first book, and only when the reference
        // is certain and neither stale nor suppressed.
        if (queues_ && d.verses) {
            for (int book : d.books) {
                // A candidate book whose chapter is too short is left out: verse 40 of a chapter
                // with 36 verses gives no mention.
                if (book < 1 || book > 66 || library_->verseCount(book, d.chapter) < d.verses->upper) continue;
                Mention m;
                m.reference = heard::koreanName(book) + " " + place(d.chapter, *d.verses);
                m.book = book;
                m.chapter = d.chapter;
                m.verses = {d.verses->lower, d.verses->upper};
                m.check = stale || !d.certain || anotherBook;
                result.push_back(std::move(m));
            }
        } else if (d.certain && !stale && !suppressed && !d.books.empty() && d.verses) {
            if (auto m = mention(d.books.front(), d.chapter, *d.verses, at)) result.push_back(std::move(*m));
        }
    }
    // Replaced only after the loop, because judgeQuote() needs the previous line's names for each
    // reference of this one.
    priorFullNames_ = std::move(fullNames);
    priorEndingBook_ = SpokenReferences::bookAtEnd(text);
    return result;
}

// Forgets shown verses unless both book and chapter match. Books are compared by Korean name
// because that is what VerseKey holds.
void HeardScripture::keepShown(const std::vector<int>& books, int chapter) {
    std::set<std::string> names;
    for (int book : books) names.insert(heard::koreanName(book));
    std::erase_if(shown_,
                  [&](const auto& entry) { return entry.first.chapter != chapter || !names.count(entry.first.book); });
}

// A place already listed moves to the front. The comparison ignores the settled flag, so the new
// flag replaces the old one. Places are added one at a time, so a fifth pushes out the oldest.
void HeardScripture::anchor(const SpokenReference::Place& place) {
    std::erase_if(anchored_, [&](const SpokenReference::Place& p) {
        return p.books == place.books && p.chapter == place.chapter;
    });
    anchored_.insert(anchored_.begin(), place);
    if (anchored_.size() >= 5) anchored_.resize(4);
}

// Picks the target in this order: a prepared passage, the place last named together with 본문, then
// the current place if it is among the anchors. If none applies, the current place is dropped,
// since the verse numbers that follow belong to a text not known here.
void HeardScripture::turnToText(double at, const std::vector<std::string>& passages,
                                const std::vector<SpokenReference>& namedInLine) {
    std::vector<SpokenReference::Place> prepared;
    for (const auto& passage : passages) {
        auto found = SpokenReferences::find(passage, std::nullopt, std::nullopt, pack_->chapterCounts);
        if (!found.empty()) prepared.push_back(placeOf(found.front()));
    }
    // A line that names its own reference needs no turning, as hear() goes on to handle that
    // reference. It is remembered for later 본문 lines only when no prepared passage takes
    // precedence.
    if (!namedInLine.empty()) {
        if (prepared.empty()) namedText_ = placeOf(namedInLine.front());
        return;
    }

    std::optional<SpokenReference::Place> anchoredCurrent;
    if (current_) {
        for (const auto& place : anchored_) {
            if (place.books == current_->place.books && place.chapter == current_->place.chapter) {
                anchoredCurrent = place;
                break;
            }
        }
    }

    std::optional<SpokenReference::Place> target;
    if (!prepared.empty()) {
        // With several prepared passages, the one being read is kept; otherwise the first one is
        // taken.
        auto same = current_ ? std::find(prepared.begin(), prepared.end(), current_->place) : prepared.end();
        target = same != prepared.end() ? *same : prepared.front();
    } else if (namedText_) {
        target = namedText_;
    } else if (anchoredCurrent) {
        target = SpokenReference::Place{anchoredCurrent->books, current_->place.chapter, anchoredCurrent->settled};
    } else if (!current_) {
        return;
    }

    auto nameOf = [](const SpokenReference::Place& p) {
        return (p.books.empty() ? std::string() : heard::koreanName(p.books.front())) + " " + std::to_string(p.chapter);
    };
    // The place stays, but current_ is replaced whole, so it takes over the anchor's settled flag
    // as well as the new time. A set anchoredCurrent implies that current_ is set.
    if (anchoredCurrent && target &&
        *target == SpokenReference::Place{anchoredCurrent->books, current_->place.chapter, anchoredCurrent->settled}) {
        current_ = Current{*target, at};
        write("Bible Lookup: 본문: follow-ups stay in " + nameOf(*target) + " (announced or read)");
        return;
    }
    // Already at the target: only the time is renewed, and the shown verses and the book read
    // aloud are kept.
    if (current_ && target && current_->place == *target) {
        current_->at = at;
        return;
    }
    if (target) {
        keepShown(target->books, target->chapter);
    } else {
        shown_.clear();
    }
    readingBook_.reset();
    if (target) {
        current_ = Current{*target, at};
        write("Bible Lookup: 본문: follow-ups go to " + nameOf(*target));
    } else {
        // Without a place, bare verse numbers in the next lines stay unresolved until a reference
        // or a known text sets one.
        current_.reset();
        write("Bible Lookup: 본문 with no passage known: follow-ups not shown");
    }
}

bool HeardScripture::reads(const std::string& text, const SpokenReference& reference, double since) const {
    CharacterPairs line = readPairs(text);
    if (line.size() < kShortLinePairs) return since <= kShortLineSeconds;
    return versesRead(line, reference);
}

// Unlike reads(), this gives short lines no time allowance: even a few pairs must be found in the
// verses.
bool HeardScripture::readsOpenVerse(const std::string& text, const SpokenReference& reference) const {
    if (!reference.verses) return false;
    CharacterPairs line = readPairs(text);
    if (line.empty()) return false;
    return versesRead(line, reference);
}

bool HeardScripture::versesRead(const CharacterPairs& line, const SpokenReference& reference) const {
    if (!reference.verses || line.empty()) return false;
    // Compares at most the first six verses, so 16-30 is measured on 16-21.
    VerseRange range{reference.verses->lower, std::min(reference.verses->lower + 5, reference.verses->upper)};
    const auto korean = library_->korean();
    for (int book : reference.books) {
        for (const BibleLibrary::Version* version : korean) {
            std::string joined;
            for (const auto& verse : library_->verses(*version, book, reference.chapter, range)) {
                if (!joined.empty()) joined += ' ';
                joined += verse.text;
            }
            // The share is taken of the line, not of the verses: 5 of 25 pairs found gives 0.2,
            // which is just enough. One version of one candidate book reaching it settles the
            // answer.
            double share = static_cast<double>(Scripture::commonCount(Scripture::hangulPairs(joined), line)) /
                           static_cast<double>(line.size());
            if (share >= kReadShare) return true;
        }
    }
    return false;
}

std::optional<HeardScripture::Mention> HeardScripture::mention(int book, int chapter, VerseRange verses, double at) {
    // The whole named range must exist in the chapter, including verses that the limit below would
    // cut off.
    if (book < 1 || book > 66 || library_->verseCount(book, chapter) < verses.upper) return std::nullopt;
    VerseRange range{verses.lower, std::min(verses.lower + kMentionVerses - 1, verses.upper)};
    const std::string korean = heard::koreanName(book);

    std::vector<VerseKey> keys;
    for (int v = range.lower; v <= range.upper; ++v) keys.push_back({korean, chapter, v});
    // Refused only when each verse in the range was shown within the window. If 16 was just shown
    // and 16-17 is named, both appear, because 17 is new.
    bool allShown = std::all_of(keys.begin(), keys.end(), [&](const VerseKey& key) {
        auto it = shown_.find(key);
        return it != shown_.end() && at - it->second <= kShownSeconds;
    });
    if (allShown) return std::nullopt;

    std::vector<std::string> names;
    auto textIn = [&](Language language, const std::string& bookName) -> std::optional<std::string> {
        const BibleLibrary::Version* version = loaded_.shown(language);
        if (!version) return std::nullopt;
        auto found = library_->verses(*version, book, chapter, range);
        // A version that lacks a verse of the range is left out entirely, so no caption shows a
        // passage with a gap under its full reference.
        if (static_cast<int>(found.size()) != range.count()) return std::nullopt;
        std::string out = bookName + " " + place(chapter, range);
        for (const auto& verse : found) out += " " + verse.text;
        names.push_back(version->name());
        return out;
    };
    std::optional<std::string> koreanText = textIn(Language::korean, korean);
    std::optional<std::string> englishText = textIn(Language::english, heard::englishName(book));
    if (!koreanText && !englishText) return std::nullopt;

    // Marked only once a text was found, so a mention that had nothing to show does not block a
    // later one.
    for (const auto& key : keys) shown_[key] = at;
    Mention m;
    m.reference = korean + " " + place(chapter, range);
    std::string versions;
    for (const auto& name : names) versions += (versions.empty() ? "" : ", ") + name;
    write("Bible Lookup: " + m.reference + " shown on mention (" + versions + ")");
    m.korean = std::move(koreanText);
    m.english = std::move(englishText);
    m.book = book;
    m.chapter = chapter;
    m.verses = {range.lower, range.upper};
    return m;
}

}  // namespace cantavo
