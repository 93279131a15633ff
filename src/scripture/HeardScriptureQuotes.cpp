// The words a line quotes, and what they say about the verse the line names.
#include <algorithm>
#include <map>

#include "core/Check.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "scripture/BibleBooks.h"
#include "scripture/HeardScripture.h"
#include "scripture/HeardScriptureParts.h"
#include "scripture/SpokenReferenceVocabulary.h"

namespace cantavo {
namespace {

// A book without a chapter count is ranked over this many chapters, and a chapter over this many
// verses.
constexpr int kDefaultChapters = 150;
constexpr int kMostVerses = 300;
// A quote of fewer pairs is no evidence.
constexpr std::size_t kFewestQuotePairs = 3;
// Shares within this of each other are equal.
constexpr double kTie = 0.001;
// Slack for rounding when sums of shares are compared, so that a margin met exactly is not missed
// by the last bits of a double.
constexpr double kTolerance = 1e-9;
// The named verses hold the quote well enough: keep them unless another verse holds it clearly better.
constexpr double kNamedHolds = 0.34;
constexpr double kNamedMargin = 0.05;
// A verse holds the quote: the least share, and how far ahead of the next and of the named verse it must be.
constexpr double kQuoted = 0.45;
constexpr double kAheadOfNext = 0.15;
constexpr double kAheadOfNamed = 0.2;

struct QuoteExpressions {
    // A number with 절, 장 or 편 and an optional particle.
    Regex referenceWords{"\\d+\\s?(?:절|장|편)(?:에서부터|으로부터|로부터|에서|부터|으로|로|에는|에|은|는|까지)?"};
    // The preacher's framing words around a quotation, as whole words.
    Regex noise{
        "(?<![가-힣])(?:말씀(?:합니다|입니다|하십니다|이에요|인데요)?|아닙니까|같이|읽어|시작|보면|오늘|여러분)(?![가-"
        "힣])"};
    // Any Korean book name as a whole word.
    Regex books{booksPattern()};

    // Joins all names into one alternation. The lookarounds refuse a name with a Hangul syllable
    // directly before or after it, so a short name cannot match inside a longer word.
    static std::string booksPattern() {
        std::string names;
        for (const auto& entry : SpokenReferences::koreanNames()) {
            if (!names.empty()) names += '|';
            names += Regex::escape(entry.name);
        }
        return "(?<![가-힣])(" + names + ")(?![가-힣])";
    }
};

// Compiled on the first call and kept; C++ makes the initialisation of a local static safe between
// threads.
const QuoteExpressions& quoteExpressions() {
    static const QuoteExpressions compiled;
    return compiled;
}

// Replaces from left to right and does not search the inserted text again. `what` must not be
// empty: the search would find it at the same place forever.
std::string replacedAll(const std::string& text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
        out.append(text, from, at - from).append(with);
    return out.append(text, from, std::string::npos);
}

// One text for the whole range, so that a quote running over several verses is measured against
// all of them together.
std::string joinedText(const std::vector<BibleLibrary::Verse>& verses) {
    std::string out;
    for (const auto& verse : verses) {
        if (!out.empty()) out += ' ';
        out += verse.text;
    }
    return out;
}

// Overlap is enough: 3 to 5 and 5 to 7 of one chapter count as the same. A reference without
// verses equals nothing.
bool sameVerses(const SpokenReference& a, const SpokenReference& r) {
    return a.books == r.books && a.chapter == r.chapter && a.verses && r.verses && a.verses->overlaps(*r.verses);
}

std::string heardLine(const SpokenReference& r, int verse, int book, int chapter, int quoted) {
    return "Bible Lookup: " + heard::koreanName(r.books.front()) + " " + std::to_string(r.chapter) + ":" +
           std::to_string(verse) + " heard, the line quotes " + heard::koreanName(book) + " " +
           std::to_string(chapter) + ":" + std::to_string(quoted);
}

}  // namespace

// Strips what is not quotation and pairs up the rest. The order matters: in "16절말씀입니다" the noise
// word is no whole word until the reference before it has become a space. Only the quote gets "것"
// for "거야" here; the verse texts are indexed as they stand.
CharacterPairs HeardScripture::quotePairs(std::string_view text) {
    const QuoteExpressions& e = quoteExpressions();
    std::string quote = e.referenceWords.replaceAll(text::validUtf8(text), " ");
    quote = e.books.replaceAll(quote, " ");
    quote = e.noise.replaceAll(quote, " ");
    return Scripture::hangulPairs(replacedAll(quote, "거야", "것"));
}

// Builds a book's index on first use and extends it when more chapters are asked for. The index
// sits behind a pointer, so the returned reference stays good when chapterPairs_ gains other
// books, though a later call for this book may extend what it refers to.
const HeardScripture::BookIndex& HeardScripture::bookIndex(std::size_t version, int book, int chapters) {
    auto& slot = chapterPairs_[{version, book}];
    if (!slot) slot = std::make_unique<BookIndex>();
    BookIndex& index = *slot;
    if (index.chapters >= chapters) return index;
    const BibleLibrary::Version* korean = library_->korean()[version];
    // Goes on after the last indexed chapter. Verses are only appended, so the verse numbers
    // stored in older postings stay right.
    for (int chapter = index.chapters + 1; chapter <= chapters; ++chapter) {
        for (const auto& verse : library_->verses(*korean, book, chapter, {1, kMostVerses})) {
            const auto at = static_cast<std::uint32_t>(index.verses.size());
            index.verses.emplace_back(chapter, verse.verse);
            for (std::uint64_t pair : Scripture::hangulPairs(verse.text)) index.postings.emplace_back(pair, at);
        }
    }
    index.chapters = chapters;
    // New pairs land behind the old ones, so everything is sorted again; the binary search in
    // rankVerses() needs the order.
    std::sort(index.postings.begin(), index.postings.end());
    return index;
}

std::vector<HeardScripture::ScoredVerse> HeardScripture::rank(int book, const CharacterPairs& quote) {
    CANTAVO_ASSERT_ON(thread_);
    return rankVerses(book, quote);
}

// Ranks the verses of a book by the share of the quote they hold, best first, leaving out those
// that hold none of it. Each verse counts with its best version. An empty quote ranks nothing,
// which also keeps the division below from dividing by zero.
std::vector<HeardScripture::ScoredVerse> HeardScripture::rankVerses(int book, const CharacterPairs& quote) {
    if (quote.empty()) return {};
    const int chapters = BibleBooks::chapterCount(book, pack_->chapterCounts).value_or(kDefaultChapters);
    std::map<std::pair<int, int>, double> best;
    const std::size_t versions = library_->korean().size();
    for (std::size_t k = 0; k < versions; ++k) {
        const BookIndex& index = bookIndex(k, book, chapters);
        std::vector<std::uint32_t> held(index.verses.size());
        for (std::uint64_t pair : quote) {
            // Zero is the lowest verse index, so this finds the pair's first posting; the loop
            // then walks on until the pair changes.
            auto first =
                std::lower_bound(index.postings.begin(), index.postings.end(), std::pair{pair, std::uint32_t{0}});
            for (auto it = first; it != index.postings.end() && it->first == pair; ++it) ++held[it->second];
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            // The index may reach further than the chapter count now in use, as it is never cut
            // back.
            if (held[i] == 0 || index.verses[i].first > chapters) continue;
            // A verse holding 6 of a quote's 8 pairs gets 0.75.
            double share = static_cast<double>(held[i]) / static_cast<double>(quote.size());
            auto [it, added] = best.emplace(index.verses[i], share);
            if (!added && share > it->second) it->second = share;
        }
    }
    std::vector<ScoredVerse> out;
    out.reserve(best.size());
    for (const auto& [place, share] : best) out.push_back({place.first, place.second, share});
    // The map yields chapter and verse order, and a stable sort keeps it among equal shares, so
    // the earliest verse leads a tie.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScoredVerse& a, const ScoredVerse& b) { return a.share > b.share; });
    return out;
}

// Takes the best single version; pairs found in different versions are not added together.
double HeardScripture::share(const CharacterPairs& quote, int book, int chapter, VerseRange verses) const {
    double most = 0;
    for (const BibleLibrary::Version* version : library_->korean()) {
        CharacterPairs pairs = Scripture::hangulPairs(joinedText(library_->verses(*version, book, chapter, verses)));
        most = std::max(most, heard::shareOf(quote, pairs));
    }
    return most;
}

HeardScripture::QuoteDecision HeardScripture::resolveQuote(const std::string& text, const SpokenReference& reference,
                                                           const std::vector<SpokenReference>& namedBefore,
                                                           std::optional<int> carried) {
    std::vector<SpokenReference> namedInLine =
        SpokenReferences::find(text, std::nullopt, carried, pack_->chapterCounts);
    const CharacterPairs quote = quotePairs(text);
    CANTAVO_ASSERT_ON(thread_);
    return judgeQuote(quote, reference, namedBefore, namedInLine);
}

// Decides whether the quoted words keep the named verses, replace them or leave them in doubt.
// Only a reference with verses, one book and a quote of at least three pairs is judged. An
// unsettled one is compared with the loaded passages alone; a certain one is ranked against its
// whole book.
HeardScripture::QuoteDecision HeardScripture::judgeQuote(const CharacterPairs& quote, const SpokenReference& r,
                                                         const std::vector<SpokenReference>& namedBefore,
                                                         const std::vector<SpokenReference>& namedInLine) {
    const QuoteDecision keep{r};
    if (!r.verses || r.books.size() != 1 || quote.size() < kFewestQuotePairs) return keep;
    if (r.unsettled) return switchLoaded(r, r.verses->lower, r.verses->upper, quote).value_or(keep);
    if (!r.certain) return keep;

    const int book = r.books.front();
    const double named = share(quote, book, r.chapter, *r.verses);
    const std::vector<ScoredVerse> ranked = rankVerses(book, quote);
    if (ranked.empty()) return keep;
    const ScoredVerse& top = ranked.front();
    // Counts the verses level with the best one, itself included; next is then the best share
    // below that group, or 0 when there is none.
    std::size_t tied = 1;
    while (tied < ranked.size() && top.share - ranked[tied].share < kTie) ++tied;
    const double next = tied < ranked.size() ? ranked[tied].share : 0;

    // With the named verses at 0.40, a best verse at 0.45 changes nothing, while one at 0.50 goes
    // on to the tests below.
    if (named >= kNamedHolds && top.share <= named + kNamedMargin + kTolerance) return keep;
    const bool inRange = top.chapter == r.chapter && r.verses->contains(top.verse);
    // Moves only to a single clear winner outside the named range. Top 0.80, next 0.60 and named
    // 0.50 pass, since 0.75 and 0.70 stay below 0.80; with next at 0.70 the reference would not
    // move.
    if (!inRange && tied == 1 && top.share >= kQuoted && next + kAheadOfNext <= top.share + kTolerance &&
        named + kAheadOfNamed <= top.share + kTolerance) {
        write(heardLine(r, r.verses->lower, book, top.chapter, top.verse));
        return {{{book}, top.chapter, VerseRange{top.verse, top.verse}, true, false}, false, true, true};
    }
    // Several verses hold the quote equally well, so it cannot point to one of them. A certain
    // mention in the line itself keeps the reference; otherwise the result depends on whether the
    // same verses were named before.
    if (top.share >= kQuoted && tied >= 2) {
        bool namedHere = std::any_of(namedInLine.begin(), namedInLine.end(),
                                     [&](const SpokenReference& n) { return n.certain && sameVerses(n, r); });
        if (namedHere) return keep;
        bool namedJustBefore = std::any_of(namedBefore.begin(), namedBefore.end(),
                                           [&](const SpokenReference& n) { return sameVerses(n, r); });
        return {r, !namedJustBefore, namedJustBefore, false};
    }
    return keep;
}

// Tests whether the quote belongs to the same chapter and verse of another loaded book. Only the
// first verse is measured; `end` is just carried into the result. No value means that the caller
// keeps its reference.
std::optional<HeardScripture::QuoteDecision> HeardScripture::switchLoaded(const SpokenReference& r, int verse, int end,
                                                                          const CharacterPairs& quote) {
    const int book = r.books.front();
    const double heardShare = share(quote, book, r.chapter, {verse, verse});
    std::map<int, double> candidates;  // book -> share
    for (const LoadedVerses::Place& passage : loaded_.places()) {
        if (passage.chapter != r.chapter || !passage.verses.contains(verse) || passage.book == book) continue;
        // Two loaded passages of one book can both hold the verse; its share is worked out once.
        if (!candidates.count(passage.book))
            candidates[passage.book] = share(quote, passage.book, r.chapter, {verse, verse});
    }
    if (candidates.empty()) return std::nullopt;

    double most = 0;
    for (const auto& [candidate, s] : candidates) most = std::max(most, s);
    std::vector<int> bestBooks;
    std::optional<double> rest;
    for (const auto& [candidate, s] : candidates) {
        if (most - s < kTie) {
            bestBooks.push_back(candidate);
        } else {
            rest = std::max(rest.value_or(0.0), s);
        }
    }
    // Without a runner-up among the other books, the heard book's share takes its place. With most
    // at 0.70 and heard at 0.40, both margins hold (0.55 and 0.60) and the book changes; with
    // heard at 0.55 it stays.
    const double second = rest.value_or(heardShare);
    if (bestBooks.size() != 1 || most < kQuoted || second + kAheadOfNext > most + kTolerance ||
        heardShare + kAheadOfNamed > most + kTolerance) {
        return std::nullopt;
    }
    const int moved = bestBooks.front();
    write(heardLine(r, verse, moved, r.chapter, verse));
    return QuoteDecision{{{moved}, r.chapter, VerseRange{verse, end}, true, false}, false, true, true};
}

}  // namespace cantavo
