// The recogniser's loaded passages and the recognition of verses read aloud.
#include <algorithm>
#include <cmath>

#include "language/LanguagePack.h"
#include "scripture/HeardScripture.h"
#include "scripture/HeardScriptureParts.h"

namespace cantavo {
namespace {

// A named chapter loads at most its first 50 verses; a named range two verses beyond its end.
constexpr int kChapterVerses = 50;
constexpr int kVersesAfterRange = 2;
constexpr std::size_t kMostPassages = 4;
// A line of this many units or fewer reads nothing.
constexpr std::size_t kFewestUnits = 5;
constexpr double kLeastPrecision = 0.7;
constexpr double kWholeRecall = 0.7;
constexpr double kShownSeconds = 180;

}  // namespace

void HeardScripture::load(int book, int chapter, std::optional<VerseRange> verses) {
    if (book < 1 || book > 66) return;
    const int count = library_->verseCount(book, chapter);
    if (count < 1) return;
    VerseRange range{1, std::min(count, kChapterVerses)};
    if (verses) {
        if (count < verses->lower) return;
        range = {verses->lower, std::min(verses->upper + kVersesAfterRange, count)};
    }

    // A passage that already holds what was named (the named verses, or the chapter's first verses)
    // only moves to the front.
    const VerseRange named = verses ? *verses : range;
    for (auto it = passages_.begin(); it != passages_.end(); ++it) {
        if (it->book == book && it->chapter == chapter && it->verses.contains(named)) {
            std::rotate(passages_.begin(), it, it + 1);
            rebuild();
            return;
        }
    }

    Passage passage{book, chapter, range, {}, {}};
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
        passage.lists.push_back(std::move(list));
        koreanNames += ", " + version->name();
    }
    passages_.insert(passages_.begin(), std::move(passage));
    if (passages_.size() > kMostPassages) passages_.resize(kMostPassages);
    rebuild();

    std::string names = koreanNames + englishNames;
    write("Bible Lookup: " + name + " " + place(chapter, range) + " loaded from " +
          (names.empty() ? "" : names.substr(2)));
}

void HeardScripture::rebuild() {
    auto prepared = std::make_shared<Prepared>();
    const BibleLibrary::Version* english = shown(Language::english);
    const auto korean = library_->korean();
    for (std::size_t k = 0; k < korean.size(); ++k) {
        std::vector<PreparedVerse> list;
        for (const auto& passage : passages_) {
            if (k >= passage.lists.size()) continue;
            const std::map<int, std::string>* texts = nullptr;
            if (english) {
                auto found = passage.english.find(english->name());
                if (found != passage.english.end()) texts = &found->second;
            }
            for (PreparedVerse verse : passage.lists[k]) {
                if (texts) {
                    auto text = texts->find(verse.verse);
                    if (text != texts->end()) verse.english = text->second;
                }
                list.push_back(std::move(verse));
            }
        }
        std::vector<CharacterPairs> pairs;
        pairs.reserve(list.size());
        for (const auto& verse : list) pairs.push_back(Scripture::hangulPairs(verse.korean));
        prepared->lists.push_back(std::move(list));
        prepared->pairs.push_back(std::move(pairs));
    }

    const BibleLibrary::Version* shownKorean = shown(Language::korean);
    auto index = std::find(korean.begin(), korean.end(), shownKorean);
    prepared->koreanShown = index == korean.end() ? 0 : static_cast<std::size_t>(index - korean.begin());
    if (shownKorean) prepared->koreanShownName = shownKorean->name();

    for (const auto& version : library_->versions()) {
        if (version->language() != Language::english) continue;
        std::vector<WordPairs> list;
        if (prepared->koreanShown < korean.size()) {
            for (const auto& passage : passages_) {
                if (prepared->koreanShown >= passage.lists.size()) continue;
                const auto texts = passage.english.find(version->name());
                for (const auto& verse : passage.lists[prepared->koreanShown]) {
                    std::string text;
                    if (texts != passage.english.end()) {
                        auto found = texts->second.find(verse.verse);
                        if (found != texts->second.end()) text = found->second;
                    }
                    list.push_back(Scripture::wordPairs(text));
                }
            }
        }
        prepared->englishPairs.push_back(std::move(list));
    }
    prepared_ = std::move(prepared);
}

std::optional<VerseMatch> HeardScripture::match(std::string_view line) {
    std::shared_ptr<const Prepared> prepared;
    {
        std::lock_guard guard(lock_);
        if (on_) prepared = prepared_;
    }
    if (!prepared) return std::nullopt;

    std::optional<VerseMatch> kept;
    const auto korean = library_->korean();
    for (std::size_t k = 0; k < prepared->lists.size(); ++k) {
        auto candidate = Scripture::match(line, prepared->lists[k], kLeastPrecision, &prepared->pairs[k], true,
                                          pack_->chapterCounts);
        if (!candidate) continue;
        if (k < korean.size()) candidate->source = korean[k]->name();

        if (!kept || candidate->precision > kept->precision + 0.02 ||
            (std::abs(candidate->precision - kept->precision) <= 0.02 && candidate->recall > kept->recall)) {
            kept = std::move(candidate);
        }
    }
    recordReading(kept);
    return kept;
}

std::optional<VerseMatch> HeardScripture::matchEnglish(std::string_view line) {
    std::shared_ptr<const Prepared> prepared;
    {
        std::lock_guard guard(lock_);
        if (on_ && prepared_->koreanShown < prepared_->lists.size()) prepared = prepared_;
    }
    if (!prepared) return std::nullopt;
    const auto& verses = prepared->lists[prepared->koreanShown];
    const WordPairs heard = Scripture::wordPairs(line);
    if (heard.size() <= kFewestUnits || verses.empty()) return std::nullopt;

    std::optional<RunScore> best;
    for (const auto& pairs : prepared->englishPairs) {
        if (pairs.size() != verses.size()) continue;
        auto run = Scripture::bestRun(heard, verses, pairs);
        if (run && (!best || run->precision > best->precision)) best = run;
    }
    if (!best || best->precision < kLeastPrecision || best->recall < kWholeRecall) return std::nullopt;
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

void HeardScripture::recordReading(const std::optional<VerseMatch>& match) {
    if (!match || match->verses.empty()) return;
    const PreparedVerse& first = match->verses.front();
    std::optional<int> book = bookNumber(first.book);
    if (!book) return;
    std::lock_guard guard(lock_);
    readingBook_ = book;
    anchor({{*book}, first.chapter, true});
}

bool HeardScripture::readsShown(const VerseMatch& match, double at) {
    std::lock_guard guard(lock_);
    if (!on_ || queues_ || !match.source || !(match.whole || match.precision >= kLeastPrecision)) return false;
    return std::all_of(match.verses.begin(), match.verses.end(), [&](const PreparedVerse& verse) {
        auto found = shown_.find({verse.book, verse.chapter, verse.verse});
        return found != shown_.end() && found->second <= at && at - found->second <= kShownSeconds;
    });
}

}  // namespace cantavo
