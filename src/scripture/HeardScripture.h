#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/BoundThread.h"
#include "language/ScriptureSteps.h"
#include "scripture/BibleLibrary.h"
#include "scripture/LoadedVerses.h"
#include "scripture/SpokenReference.h"
#include "scripture/VerseMatching.h"

namespace cantavo {

class LanguagePack;

// The scripture recogniser, "Bible Lookup" in the log and the interface. Every corrected caption
// line passes through hear(), which finds the Bible references the preacher speaks (a book, chapter
// and verse in Korean or English, or a bare verse number while a chapter is being read), decides
// for each whether it is really meant (the words the line quotes, the place being read, a book
// only a correction named), loads the passage and returns the verses to queue for the operator or
// to put into the captions. Once a passage is loaded, match() and matchEnglish() recognise lines
// that read its verses aloud.
//
// Times are seconds on the caller's clock: the transcript corrector passes seconds of session
// audio, so every window here (the reading place 300 s, a verse not shown again within 180 s, a
// short line stale after 60 s) counts heard audio.
//
// Two parts with two owners. The hearing state (the place being read, the verses shown, the quotes'
// indexes) belongs to the queue that hears lines: hear(), readsShown(), rank() and resolveQuote()
// run on the thread of the first of them to be called, a checked build stops on any other, and
// that state takes no lock. The loaded verses, with the chosen versions (LoadedVerses), are shared
// with every queue that matches lines or chooses a version, behind their own lock. The library's
// lock is taken only while neither is held, so no lock is ever taken inside another.
class HeardScripture {
public:
    using Language = BibleLibrary::Language;
    using Mention = ScriptureMention;
    using Log = std::function<void(const std::string&)>;

    // A verse shown by a mention: the Korean book name, chapter and verse.
    struct VerseKey {
        std::string book;
        int chapter = 0;
        int verse = 0;
        bool operator==(const VerseKey&) const = default;
        auto operator<=>(const VerseKey&) const = default;
    };

    // How much of a quote one verse of a book holds.
    struct ScoredVerse {
        int chapter = 0;
        int verse = 0;
        double share = 0;
        bool operator==(const ScoredVerse&) const = default;
    };

    // What the words a line quotes say about a reference it names.
    struct QuoteDecision {
        SpokenReference reference;  // the reference to go on with
        bool suppress = false;      // do not show or queue it: the quote fits several verses equally
        bool confirmed = false;     // the quote or the previous line confirms it; no staleness check
        bool retargeted = false;    // moved to the verse the line quotes
        bool operator==(const QuoteDecision&) const = default;
    };

    // A recogniser with an empty state over the library. `on`: Bible Lookup is switched on;
    // `korean`, `english`: the chosen version names (the first version of the language without
    // one); `queues`: named verses go to the operator's queue instead of into the captions; `pack`:
    // the language pack of the session, whose chapter counts every reference is read with (none:
    // the empty pack). Each "Bible Lookup" line goes to `log` (by default the session log, with the
    // current time) and, when one is given, to `echo` (the replay prints them).
    HeardScripture(std::shared_ptr<const BibleLibrary> library, bool on, std::optional<std::string> korean,
                   std::optional<std::string> english, bool queues, std::shared_ptr<const LanguagePack> pack,
                   Log log = nullptr, Log echo = nullptr);
    ~HeardScripture();
    HeardScripture(const HeardScripture&) = delete;
    HeardScripture& operator=(const HeardScripture&) = delete;

    const BibleLibrary& library() const { return *library_; }
    const std::shared_ptr<const BibleLibrary>& sharedLibrary() const { return library_; }
    bool on() const { return on_.load(); }
    // Bible Lookup switched on or off during the session; safe from any thread.
    void setOn(bool on) { on_.store(on); }
    bool queues() const { return queues_; }

    // The references a corrected line names, as mentions: without texts for the operator's queue,
    // with the verse texts for the captions. `passages` are the prepared sermon's passage texts,
    // `recognized` the line before correction and `explained` the books the heard line and its
    // corrected forms account for. Called once per line, in line order.
    std::vector<Mention> hear(const std::string& text, double at, const std::vector<std::string>& passages,
                              const std::optional<std::string>& recognized, const std::set<int>& explained);

    // The loaded verses a Korean line reads aloud, best Korean version first; none when Bible
    // Lookup is off or nothing reads well enough. A reading names the book being read. Any thread.
    std::optional<VerseMatch> match(std::string_view line);
    // The same for an English line, against the English wording of the loaded verses.
    std::optional<VerseMatch> matchEnglish(std::string_view line);
    // Notes the book a reading reads, as the place being read from the next line heard on. Any thread.
    void recordReading(const std::optional<VerseMatch>& match);
    // True when a Bible reading in caption mode reads verses a mention put on screen within the
    // last 180 s (the caption line then only repeats them).
    bool readsShown(const VerseMatch& match, double at);

    // The name of the version shown for a language: the chosen one, else the first of the language.
    // Any thread.
    std::optional<std::string> shownName(Language language) const { return loaded_.shownName(language); }
    // Chooses the version of a language and prepares the loaded verses in it. Any thread.
    void choose(Language language, const std::string& name) { loaded_.choose(language, name); }

    // Every verse of the book that holds part of the quote, best first (then by chapter and verse).
    std::vector<ScoredVerse> rank(int book, const CharacterPairs& quote);
    // What the words of a line say about a reference it names (or that the reading place completed).
    QuoteDecision resolveQuote(const std::string& text, const SpokenReference& reference,
                               const std::vector<SpokenReference>& namedBefore, std::optional<int> carried);

    // The chapter and verses as a reference writes them: "3:16", "3:16-18".
    static std::string place(int chapter, VerseRange verses);
    // The number of the book whose Korean name this is ("요한복음" 43); nothing for any other text.
    static std::optional<int> bookNumber(std::string_view name);
    // The syllable pairs of a text.
    static CharacterPairs hangulPairs(std::string_view text) { return Scripture::hangulPairs(text); }
    // The syllable pairs of the words a line quotes: without reference words, book names and the
    // preacher's framing words.
    static CharacterPairs quotePairs(std::string_view text);

    // Hands a "Bible Lookup" line to the echo given at construction, when there is one.
    void echo(const std::string& line) const;

private:
    struct BookIndex;
    struct Current {
        SpokenReference::Place place;
        double at = 0;
    };

    // Everything below runs on the hearing thread.
    void write(const std::string& line) const;
    // The readings matches found since the last line, as the place being read.
    void takeUpReadings();
    QuoteDecision judgeQuote(const CharacterPairs& quote, const SpokenReference& reference,
                             const std::vector<SpokenReference>& namedBefore,
                             const std::vector<SpokenReference>& namedInLine);
    std::optional<QuoteDecision> switchLoaded(const SpokenReference& reference, int verse, int end,
                                              const CharacterPairs& quote);
    std::vector<ScoredVerse> rankVerses(int book, const CharacterPairs& quote);
    const BookIndex& bookIndex(std::size_t version, int book, int chapters);
    double share(const CharacterPairs& quote, int book, int chapter, VerseRange verses) const;
    void load(int book, int chapter, std::optional<VerseRange> verses);
    void anchor(const SpokenReference::Place& place);
    // The 본문 rule: a line that speaks of the service's text sends the follow-ups there.
    void turnToText(double at, const std::vector<std::string>& passages,
                    const std::vector<SpokenReference>& namedInLine);
    bool reads(const std::string& text, const SpokenReference& reference, double since) const;
    bool readsOpenVerse(const std::string& text, const SpokenReference& reference) const;
    bool versesRead(const CharacterPairs& line, const SpokenReference& reference) const;
    std::optional<Mention> mention(int book, int chapter, VerseRange verses, double at);
    void keepShown(const std::vector<int>& books, int chapter);

    const std::shared_ptr<const BibleLibrary> library_;
    std::atomic<bool> on_;
    const bool queues_;
    const std::shared_ptr<const LanguagePack> pack_;
    const Log log_;
    const Log echo_;
    LoadedVerses loaded_;  // shared with the matching queues, behind its own lock

    // The hearing state.
    BoundThread thread_;  // the queue that hears lines, learnt from the first call
    std::optional<Current> current_;
    std::optional<int> readingBook_;
    std::map<VerseKey, double> shown_;
    std::vector<SpokenReference> priorFullNames_;
    std::optional<int> priorEndingBook_;
    std::vector<SpokenReference::Place> anchored_;                                    // newest first, at most 4
    std::map<std::pair<std::size_t, int>, std::unique_ptr<BookIndex>> chapterPairs_;  // (Korean version, book)
    std::optional<SpokenReference::Place> namedText_;
};

}  // namespace cantavo
