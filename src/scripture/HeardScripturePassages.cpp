// The recogniser's loaded passages and the recognition of verses read aloud.
#include <algorithm>
#include <cmath>

#include "core/Check.h"
#include "language/LanguagePack.h"
#include "scripture/HeardScripture.h"
#include "scripture/HeardScriptureParts.h"

namespace cantavo {
namespace {

// A named chapter loads at most its first 50 verses; a named range two verses beyond its end.
constexpr int kChapterVerses = 50;
constexpr int kVersesAfterRange = 2;
// A line of this many units or fewer reads nothing.
constexpr std::size_t kFewestUnits = 5;
// Least precision of an accepted match in both languages, and of a match in readsShown() that is
// not whole.
constexpr double kLeastPrecision = 0.7;
constexpr double kWholeRecall = 0.7;
// How long a shown verse counts as just shown, in seconds; the limit itself still counts.
constexpr double kShownSeconds = 180;

}  // namespace

// Reads a passage in every Korean and English version and hands it to loaded_ in one piece. A book
// outside 1 to 66, a chapter without verses or a range starting past the chapter's end changes
// nothing.
void HeardScripture::load(int book, int chapter, std::optional<VerseRange> verses) {
    if (book < 1 || book > 66) return;
    const int count = library_->verseCount(book, chapter);
    if (count < 1) return;
    VerseRange range{1, std::min(count, kChapterVerses)};
    // Verses 3 to 5 of a chapter with 6 verses load as 3 to 6: the end becomes 7 and is cut back
    // to 6. A start past the end is turned away first, since the cut would leave a range that runs
    // backwards.
    if (verses) {
        if (count < verses->lower) return;
        range = {verses->lower, std::min(verses->upper + kVersesAfterRange, count)};
    }

    // A passage that already holds what was named (the named verses, or the chapter's first verses)
    // only moves to the front.
    if (loaded_.bringForward(book, chapter, verses ? *verses : range)) return;

    LoadedVerses::Passage passage{book, chapter, range, {}, {}};
    std::string koreanNames;
    std::string englishNames;
    for (const auto& version : library_->versions()) {
        if (version->language() != Language::english) continue;
        auto& texts = passage.english[version->name()];
        for (auto& verse : library_->verses(*version, book, chapter, range)) texts[verse.verse] = std::move(verse.text);
        englishNames += ", " + version->name();
    }
    const std::string name = heard::koreanName(book);
    for (const BibleLibrary::Version* version : library_->korean()) {
        std::vector<PreparedVerse> list;
        for (auto& verse : library_->verses(*version, book, chapter, range))
            list.push_back({name, chapter, verse.verse, std::move(verse.text), std::nullopt});
        // Added even when the version has none of these verses, because a list's position is its
        // version's index in library_->korean(); match() and rebuild() rely on that.
        passage.lists.push_back(std::move(list));
        koreanNames += ", " + version->name();
    }
    loaded_.add(std::move(passage));

    std::string names = koreanNames + englishNames;
    // Every name was added with ", " in front, so the first two characters are dropped. An empty
    // string has to be caught first, because substr(2) throws on it.
    write("Bible Lookup: " + name + " " + place(chapter, range) + " loaded from " +
          (names.empty() ? "" : names.substr(2)));
}

std::optional<VerseMatch> HeardScripture::match(std::string_view line) {
    if (!on_) return std::nullopt;
    // The shared pointer keeps these lists alive and unchanged for the whole loop, even if another
    // thread loads a passage meanwhile.
    const std::shared_ptr<const LoadedVerses::Prepared> prepared = loaded_.prepared();

    std::optional<VerseMatch> kept;
    const auto korean = library_->korean();
    for (std::size_t k = 0; k < prepared->lists.size(); ++k) {
        auto candidate = Scripture::match(line, prepared->lists[k], kLeastPrecision, &prepared->pairs[k], true,
                                          pack_->chapterCounts);
        if (!candidate) continue;
        if (k < korean.size()) candidate->source = korean[k]->name();

        // Precision decides unless the two lie within 0.02, where recall does. Against a kept
        // 0.80, a candidate of 0.83 wins outright, while one of 0.79 wins only with the higher
        // recall.
        if (!kept || candidate->precision > kept->precision + 0.02 ||
            (std::abs(candidate->precision - kept->precision) <= 0.02 && candidate->recall > kept->recall)) {
            kept = std::move(candidate);
        }
    }
    recordReading(kept);
    return kept;
}

// Scores the line against each English version's word pairs, but answers with the verses of the
// shown Korean version, whose list the pairs follow index by index.
std::optional<VerseMatch> HeardScripture::matchEnglish(std::string_view line) {
    if (!on_) return std::nullopt;
    const std::shared_ptr<const LoadedVerses::Prepared> prepared = loaded_.prepared();
    if (prepared->koreanShown >= prepared->lists.size()) return std::nullopt;
    const auto& verses = prepared->lists[prepared->koreanShown];
    const WordPairs heard = Scripture::wordPairs(line);
    if (heard.size() <= kFewestUnits || verses.empty()) return std::nullopt;

    std::optional<RunScore> best;
    for (const auto& pairs : prepared->englishPairs) {
        // A run's first and last are used as indices into verses, so pairs of another length
        // cannot be used.
        if (pairs.size() != verses.size()) continue;
        auto run = Scripture::bestRun(heard, verses, pairs);
        if (run && (!best || run->precision > best->precision)) best = run;
    }
    if (!best || best->precision < kLeastPrecision || best->recall < kWholeRecall) return std::nullopt;
    // last is inclusive and the end iterator is not, hence the + 1: first 2 and last 4 give three
    // verses.
    VerseMatch found{{verses.begin() + static_cast<std::ptrdiff_t>(best->first),
                      verses.begin() + static_cast<std::ptrdiff_t>(best->last) + 1},
                     true,
                     {},
                     best->precision,
                     best->recall,
                     prepared->koreanShownName};
    recordReading(found);
    return found;
}

// Passes on only the place of the first verse, even when the match runs further. A book name that
// has no number is dropped.
void HeardScripture::recordReading(const std::optional<VerseMatch>& match) {
    if (!match || match->verses.empty()) return;
    const PreparedVerse& first = match->verses.front();
    std::optional<int> book = bookNumber(first.book);
    if (!book) return;
    loaded_.noteReading({*book, first.chapter});
}

bool HeardScripture::readsShown(const VerseMatch& match, double at) {
    CANTAVO_ASSERT_ON(thread_);
    if (!on_ || queues_ || !match.source || !(match.whole || match.precision >= kLeastPrecision)) return false;
    return std::all_of(match.verses.begin(), match.verses.end(), [&](const PreparedVerse& verse) {
        auto found = shown_.find({verse.book, verse.chapter, verse.verse});
        // A verse shown after the given moment does not count. One shown at 100 counts from 100 up
        // to 280, and a single verse that fails makes the whole answer false.
        return found != shown_.end() && found->second <= at && at - found->second <= kShownSeconds;
    });
}

}  // namespace cantavo
