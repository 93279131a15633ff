/*
 * Turns one line of text into Bible references, working on a prepared copy whose number words have
 * become digits. The Finder passes run in a fixed order. The three that need a book name come
 * first and mark the bytes they used in taken_; the context passes then read what is left and take
 * the missing book or chapter from a lone book name, an earlier named reference or the caller's
 * reading place. References enter found_ through one validity check and are sorted by position at
 * the end. A separate entry point looks only for a book name that closes the line.
 */
#include "scripture/SpokenReference.h"

#include <algorithm>
#include <map>
#include <memory>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "language/KoreanNumerals.h"
#include "scripture/BibleBooks.h"
#include "scripture/SpokenReferenceVocabulary.h"

namespace cantavo::SpokenReferences {
namespace {

// A range of the prepared text, in bytes; two ranges overlap when they share a character.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    // The end is exclusive, so ranges that merely touch do not overlap: for 0 to 5 and 5 to 8 the
    // second test is 5 < 5, which is false.
    bool overlaps(const Span& other) const { return start < other.end && other.start < end; }
};

Span spanOf(const Regex::Match& m) { return {m.start(), m.end()}; }

bool overlapsAny(const Span& span, const std::vector<Span>& spans) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return s.overlaps(span); });
}

// A capture group read as a decimal number in ASCII digits; nothing when the group did not take
// part or holds other digits (full-width ones, say).
std::optional<int> number(const Regex::Match& m, std::size_t group) {
    if (!m.has(group)) return std::nullopt;
    const std::string& digits = m.text(group);
    // At most three digits keep the value below 1000, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A backwards range shrinks to its first verse: 16 to 5 gives 16 to 16. ascending() looks at the
// end as it was read, so the callers can still withhold certainty from such a range.
VerseRange rangeOf(int first, std::optional<int> end) { return {first, std::max(first, end.value_or(first))}; }
bool ascending(int first, std::optional<int> end) { return !end || *end >= first; }

// The words are looked for as substrings, so longer forms such as "singing" or "부르고" count too.
bool isSongLine(const std::string& prepared) {
    static constexpr std::string_view kWords[] = {"찬송", "찬양", "부르", "불러", "노래", "sing", "song", "hymn"};
    std::string lower = text::lowercased(prepared);
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// Whether the reference may be reported; a range longer than 40 verses is cut to its first 40.
bool valid(SpokenReference& reference, const std::map<std::string, int>& chapterCounts) {
    if (reference.chapter < 1 || reference.books.empty()) return false;
    // Each listed book with a known count has to reach the chapter, or the whole reference is
    // refused. A number without a table entry, or a book the map gives no count for, cannot be
    // checked and passes.
    for (int book : reference.books) {
        const BibleBooks::Numbered* entry = BibleBooks::book(book);
        if (!entry) continue;
        auto count = chapterCounts.find(entry->korean);
        if (count != chapterCounts.end() && count->second < reference.chapter) return false;
    }
    if (!reference.verses) return true;
    if (reference.verses->lower < 1) return false;
    // Both ends belong to the range: 1 to 60 becomes 1 to 40, as 1 + 39 = 40.
    if (reference.verses->count() > 40) reference.verses->upper = reference.verses->lower + 39;
    return true;
}

// `at` is the byte offset of the first mention. A chapter and verse are joined to this book only
// when they start at or after it.
struct LoneBook {
    int book = 0;
    std::size_t at = 0;
};

// The one book the line names on its own (a name not followed by a chapter), or nothing when it
// names none, several, or a name that stands for several books.
std::optional<LoneBook> loneBook(const std::string& text, const std::vector<Span>& taken) {
    std::optional<LoneBook> lone;
    for (const auto& m : expressions().bareBook.allMatches(text)) {
        // The expression rules out only names before a "장" or "편" number, so it also matches the
        // name in "요한복음 3:16". The taken spans keep that one from counting as a lone name.
        if (overlapsAny(spanOf(m), taken)) continue;
        auto books = booksForKorean(m.text(1));
        if (!books) continue;
        if (books->size() > 1) return std::nullopt;
        // A repeated name keeps its first position; a second, different book leaves the line
        // undecided and ends the search.
        if (!lone) lone = LoneBook{books->front(), m.start()};
        else if (lone->book != books->front()) return std::nullopt;
    }
    return lone;
}

struct Found {
    std::size_t at = 0;
    SpokenReference reference;
};

// The kind tells which capture groups hold the chapter, verse and range end, and whether the match
// brings a chapter of its own.
enum class Kind { chapterVerse, looseChapterVerse, englishChapterVerse, verseOnly, englishVerse };

struct ContextMatch {
    Regex::Match match;
    Kind kind;
};

// The working state of one call of find().
class Finder {
public:
    Finder(std::string prepared, const std::map<std::string, int>& chapterCounts)
        : text_(std::move(prepared)), counts_(chapterCounts) {}

    // A line about singing, where "305장" is a hymn number: only references naming a book count.
    bool songLine() const { return isSongLine(text_); }

    // Runs first, while taken_ is still empty, and so needs no overlap check. A match with an
    // unknown name or an unreadable number is skipped without claiming its text, which leaves it
    // to the later passes.
    void koreanColon() {
        for (const auto& m : expressions().koreanColon.allMatches(text_)) {
            auto books = booksForKorean(m.text(1));
            auto chapter = number(m, 2);
            auto first = number(m, 3);
            if (!books || !chapter || !first) continue;
            auto end = number(m, 4);
            taken_.push_back(spanOf(m));
            add(m.start(),
                {*books, *chapter, rangeOf(*first, end), books->size() == 1 && ascending(*first, end), false});
        }
    }

    void korean() {
        for (const auto& m : expressions().korean.allMatches(text_)) {
            if (overlapsAny(spanOf(m), taken_)) continue;
            auto books = booksForKorean(m.text(1));
            auto chapter = number(m, 2);
            if (!books || !chapter) continue;
            // Starts as a whole chapter, which is not certain; "시편 23편" stays in this form.
            // Certainty needs a verse and a single book.
            SpokenReference reference{*books, *chapter, std::nullopt, false, false};
            if (auto first = number(m, 3)) {
                // "3장 16절부터 5장까지" ends in another chapter: only the first verse is read.
                std::optional<int> end = m.has(5) && m.text(5) == "장" ? std::nullopt : number(m, 4);
                reference.verses = rangeOf(*first, end);
                reference.certain = books->size() == 1 && ascending(*first, end);
            }
            // The text is claimed even if add() refuses the reference. With a count of 21 chapters
            // for John, "요한복음 99장 3절" gives nothing, and without the claim the context passes
            // would read "99장 3절" against some other book.
            taken_.push_back(spanOf(m));
            add(m.start(), reference);
        }
    }

    // The expression ignores case and accepts a name with just a number after it, so the choice is
    // made here. A verse, a comma or the word "chapter" makes the match a reference; a bare number
    // also needs namesBookByItself().
    void english() {
        for (const auto& m : expressions().english.allMatches(text_)) {
            if (overlapsAny(spanOf(m), taken_)) continue;
            auto chapter = number(m, 4);
            if (!m.has(2) || !chapter) continue;
            const std::string& name = m.text(2);
            // Stays empty without a volume word. A name of several volumes then keeps them all,
            // and the reference cannot become certain.
            std::optional<int> volume;
            if (m.has(1)) volume = volumeWord(m.text(1));
            auto books = englishBooks(name, volume);
            if (!books) continue;
            // The colon form and the "verse" form are alternatives in the expression, so at most
            // one of groups 6 and 7 is set.
            auto verse = number(m, 6);
            if (!verse) verse = number(m, 7);
            SpokenReference reference{*books, *chapter, std::nullopt, false, false};
            if (verse) {
                auto end = number(m, 10);
                reference.verses = rangeOf(*verse, end);
                reference.certain = books->size() == 1 && ascending(*verse, end);
            } else if (m.has(8)) {
                reference.unsettled = true;  // "John 3, 16": the number after the comma is not read
            } else if (!m.has(3) && !namesBookByItself(name)) {
                continue;  // "romans 8", "Mark 5": not taken
            }
            taken_.push_back(spanOf(m));
            add(m.start(), reference);
        }
    }

    // Tries the more specific expressions first, and `kept` stops a later one from reading part of
    // an earlier match. In "3장 16절" the first expression takes everything, so the "16절" that
    // verseOnly also matches is not reported a second time.
    void collectContext() {
        const auto& e = expressions();
        const std::pair<const Regex*, Kind> kinds[] = {{&e.chapterVerse, Kind::chapterVerse},
                                                       {&e.looseChapterVerse, Kind::looseChapterVerse},
                                                       {&e.englishChapterVerse, Kind::englishChapterVerse},
                                                       {&e.verseOnly, Kind::verseOnly},
                                                       {&e.englishVerse, Kind::englishVerse}};
        std::vector<Span> kept;
        for (const auto& [expression, kind] : kinds) {
            for (auto& m : expression->allMatches(text_)) {
                Span span = spanOf(m);
                if (overlapsAny(span, taken_) || overlapsAny(span, kept)) continue;
                kept.push_back(span);
                context_.push_back({std::move(m), kind});
            }
        }
        // The matches were gathered kind by kind, but completeContext() carries its place from
        // left to right and needs them in text order.
        std::stable_sort(context_.begin(), context_.end(), [](const ContextMatch& a, const ContextMatch& b) {
            return a.match.start() < b.match.start();
        });
    }

    // Walks the matches with a running place. It begins as the caller's, is replaced by named
    // references passed on the way and moves with each chapter read here. A match for which no
    // book can be decided is skipped.
    void completeContext(const std::optional<SpokenReference::Place>& current) {
        // A copy, because add() appends to found_ during the loop and the completed references
        // must not pass for named ones.
        const std::vector<Found> named = found_;
        const std::optional<LoneBook> lone = loneBook(text_, taken_);
        // The place being read; without one it has no books yet.
        SpokenReference::Place place = current.value_or(SpokenReference::Place{});
        bool placeKnown = current.has_value();
        std::optional<std::size_t> lastAt;
        for (const auto& [m, kind] : context_) {
            // The last named reference before this match, after the one the place came from.
            for (auto it = named.rbegin(); it != named.rend(); ++it) {
                // lastAt lets a named reference set the place only once. In "요한복음 3장 … 4장 5절 … 6절"
                // the place has moved to chapter 4 by the time "6절" is reached, and applying John
                // 3 again would undo that.
                if ((lastAt && it->at <= *lastAt) || it->at >= m.start()) continue;
                const SpokenReference& r = it->reference;
                // A whole chapter is not certain itself but does settle the place: after "요한복음 3장"
                // a following "16절" can be certain.
                place = SpokenReference::Place{r.books, r.chapter, !r.unsettled && r.books.size() == 1};
                placeKnown = true;
                lastAt = it->at;
                break;
            }
            bool withChapter =
                kind == Kind::chapterVerse || kind == Kind::looseChapterVerse || kind == Kind::englishChapterVerse;
            // In "요한복음, 3장 16절" the comma keeps the named expression from matching, so the name is
            // found alone and joined here. It goes before any place carried so far.
            bool loneForm = lone && withChapter && m.start() >= lone->at;
            if (!loneForm) {
                if (!placeKnown) continue;
                if (!withChapter) {
                    // A bare verse must not go to the place when the line names another book.
                    std::optional<int> expected;
                    if (lone) {
                        expected = lone->book;
                    } else {
                        // Without a lone name, a single-book reference further on counts as the
                        // other book. With the place in John, the "16절" of "16절, 로마서 5장 3절" is
                        // dropped.
                        const std::size_t start = m.start();
                        auto later = std::find_if(named.begin(), named.end(), [start](const Found& f) {
                            return f.at > start && f.reference.books.size() == 1;
                        });
                        if (later != named.end()) expected = later->reference.books.front();
                    }
                    // The whole list is compared, so a place holding several volumes fails even if
                    // the expected book is one of them.
                    if (expected && place.books != std::vector<int>{*expected}) continue;
                }
            }

            std::optional<int> chapter, verse, end;
            switch (kind) {
                case Kind::chapterVerse:
                    chapter = number(m, 1), verse = number(m, 2);
                    // As in korean(), an end counted in chapters ("5장까지") is no verse number and
                    // is dropped.
                    end = m.has(4) && m.text(4) == "장" ? std::nullopt : number(m, 3);
                    break;
                case Kind::looseChapterVerse:
                    chapter = number(m, 1), verse = number(m, 3);
                    end = m.has(5) && m.text(5) == "장" ? std::nullopt : number(m, 4);
                    break;
                case Kind::englishChapterVerse: chapter = number(m, 1), verse = number(m, 2), end = number(m, 3); break;
                case Kind::verseOnly:
                    verse = number(m, 1);
                    end = m.has(3) && m.text(3) == "장" ? std::nullopt : number(m, 2);
                    break;
                case Kind::englishVerse: verse = number(m, 1), end = number(m, 2); break;
            }
            // A group can match digits that number() does not read. Such a match leaves the place
            // untouched.
            if (!verse || (withChapter && !chapter)) continue;
            bool up = ascending(*verse, end);
            SpokenReference reference;
            reference.verses = rangeOf(*verse, end);
            // The line itself names the book here, so only a backwards range costs the certainty.
            if (loneForm) {
                reference.books = {lone->book};
                reference.chapter = *chapter;
                reference.certain = up;
                place = SpokenReference::Place{{lone->book}, *chapter, reference.certain};
                placeKnown = true;
            } else if (kind == Kind::looseChapterVerse) {
                reference.books = place.books;
                reference.chapter = *chapter;
                // With a settled place at John 3, "3장에 16절" agrees and is certain. "4장에 5절" is
                // unsettled and makes the place an unsettled John 4, so bare verses after it are
                // unsettled as well.
                reference.certain = *chapter == place.chapter && place.settled && up;
                reference.unsettled = !reference.certain;
                place = SpokenReference::Place{place.books, *chapter, reference.certain};
            } else if (withChapter) {
                reference.books = place.books;
                reference.chapter = *chapter;
                reference.unsettled = true;
                place = SpokenReference::Place{place.books, *chapter, false};
            } else {
                reference.books = place.books;
                reference.chapter = place.chapter;
                // A bare verse leaves the place as it is. A backwards range or the same verse in a
                // later chapter takes away the certainty only; `unsettled` depends on the place
                // alone.
                reference.certain =
                    place.settled && up && (kind == Kind::englishVerse || !laterSameVerse(m, *verse, place.chapter));
                reference.unsettled = !place.settled;
            }
            add(m.start(), reference);
        }
    }

    // The passes append in their own order, so sorting brings back the order of the line. The
    // references are moved out of found_, so this is called once, after all passes.
    std::vector<SpokenReference> result() {
        std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
        std::vector<SpokenReference> out;
        out.reserve(found_.size());
        for (auto& f : found_) out.push_back(std::move(f.reference));
        return out;
    }

private:
    // Takes the reference by value because valid() may shorten its verses.
    void add(std::size_t at, SpokenReference reference) {
        if (valid(reference, counts_)) found_.push_back({at, std::move(reference)});
    }

    // A bare book name with a chapter names the book only when written with a capital and not an
    // everyday word.
    static bool namesBookByItself(const std::string& name) {
        bool upper = false;
        codepoints::forEach(name, [&, first = true](std::int32_t c, std::size_t, std::size_t) mutable {
            if (first) upper = u_isupper(c);
            first = false;
        });
        return upper && !commonEnglish().count(text::lowercased(name));
    }

    // Whether a later chapter-and-verse of the line names the same verse in another chapter
    // ("16절 … 5장 16절"), which leaves a bare verse in doubt.
    bool laterSameVerse(const Regex::Match& m, int verse, int chapter) const {
        for (const auto& [later, kind] : context_) {
            if (later.start() <= m.start()) continue;
            // The group differs because group 2 of the loose form holds the unit, "장" or "편".
            std::size_t verseGroup;
            if (kind == Kind::chapterVerse) verseGroup = 2;
            else if (kind == Kind::looseChapterVerse) verseGroup = 3;
            else continue;
            auto laterChapter = number(later, 1);
            // With the place in chapter 3, a later "5장 16절" puts "16절" in doubt (5 is not 3, 16 is
            // 16); a later "3장 16절" agrees and does not.
            if (laterChapter != chapter && number(later, verseGroup) == verse) return true;
        }
        return false;
    }

    // The prepared text. Offsets throughout the class are bytes of this string, not of the
    // caller's line.
    std::string text_;
    // Held by reference, so the map has to outlive the Finder.
    const std::map<std::string, int>& counts_;
    std::vector<Span> taken_;
    std::vector<Found> found_;
    std::vector<ContextMatch> context_;
};

}  // namespace

std::vector<SpokenReference> find(std::string_view text, const std::optional<SpokenReference::Place>& current,
                                  std::optional<int> carried, const BibleBooks::ChapterCounts& counts) {
    // The order matters: withCarried() recognises an opening chapter by its digits, so number
    // words have to be rewritten before it. With John carried, "3장 16절" becomes "요한복음 3장 16절" and
    // is then read as a named reference.
    std::string prepared = withCarried(englishNumbers(KoreanNumerals::normalize(text::validUtf8(text))), carried);
    Finder finder(std::move(prepared), counts);
    finder.koreanColon();
    finder.korean();
    finder.english();
    if (!finder.songLine()) {
        finder.collectContext();
        finder.completeContext(current);
    }
    return finder.result();
}

std::optional<int> bookAtEnd(std::string_view text) {
    std::string t = englishNumbers(KoreanNumerals::normalize(text::validUtf8(text)));
    // The expression does not match a name followed by its chapter, so a line ending in "요한복음 3장"
    // carries nothing.
    auto matches = expressions().bareBook.allMatches(t);
    if (matches.empty()) return std::nullopt;
    const auto& last = matches.back();
    // Stays true when nothing follows the name, so a name at the very end of the text counts.
    bool onlyPunctuation = true;
    codepoints::forEach(std::string_view(t).substr(last.end()), [&](std::int32_t c, std::size_t, std::size_t) {
        if (!(u_isUWhiteSpace(c) || u_ispunct(c))) onlyPunctuation = false;
    });
    if (!onlyPunctuation) return std::nullopt;
    // The match may hold a space before its suffix ("고린도 전서"), so spaces are removed before the
    // name is compared.
    std::string name;
    for (char c : last.text(1))
        if (c != ' ') name += c;
    if (!ownNames().count(name)) return std::nullopt;
    // ownNames() also holds names the lexicon leaves out as ambiguous, so this look-up can still
    // come back empty.
    auto books = booksForKorean(name);
    if (!books || books->size() != 1) return std::nullopt;
    return books->front();
}

}  // namespace cantavo::SpokenReferences
