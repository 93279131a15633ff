/*
 * Keeps the most recently loaded passages and turns them into a read-only snapshot for matching.
 * Each change of the passages or of a chosen version happens under one mutex and ends in
 * rebuild(), which makes a new snapshot and swaps the pointer. A matcher takes that pointer under
 * the lock and then works without it, on the older state if a change comes in between. Readings go
 * the other way: matchers append them and the recogniser empties the list. The private helpers
 * expect the lock to be held already, because a std::mutex cannot be taken twice by one thread.
 */
#include "scripture/LoadedVerses.h"

#include <algorithm>
#include <utility>

namespace cantavo {
namespace {

constexpr std::size_t kMostPassages = 4;

}  // namespace

// Starts with an empty snapshot, so prepared() gives a valid pointer before anything is loaded.
LoadedVerses::LoadedVerses(std::shared_ptr<const BibleLibrary> library, std::optional<std::string> korean,
                           std::optional<std::string> english)
    : library_(std::move(library)), prepared_(std::make_shared<Prepared>()) {
    if (korean) chosen_[Language::korean] = std::move(*korean);
    if (english) chosen_[Language::english] = std::move(*english);
}

const BibleLibrary::Version* LoadedVerses::shownLocked(Language language) const {
    auto chosen = chosen_.find(language);
    return library_->version(language, chosen == chosen_.end() ? std::nullopt : std::optional(chosen->second));
}

const BibleLibrary::Version* LoadedVerses::shown(Language language) const {
    std::lock_guard guard(lock_);
    return shownLocked(language);
}

// Takes no lock itself, since shown() does.
std::optional<std::string> LoadedVerses::shownName(Language language) const {
    const BibleLibrary::Version* version = shown(language);
    return version ? std::optional(version->name()) : std::nullopt;
}

// Rebuilds because the snapshot carries the shown English texts and the index of the shown Korean
// version.
void LoadedVerses::choose(Language language, const std::string& name) {
    std::lock_guard guard(lock_);
    chosen_[language] = name;
    rebuild();
}

bool LoadedVerses::bringForward(int book, int chapter, VerseRange named) {
    std::lock_guard guard(lock_);
    for (auto it = passages_.begin(); it != passages_.end(); ++it) {
        if (it->book == book && it->chapter == chapter && it->verses.contains(named)) {
            // Moves this one passage and keeps the order of the rest: with C found, A B C becomes
            // C A B.
            std::rotate(passages_.begin(), it, it + 1);
            rebuild();
            return true;
        }
    }
    return false;
}

void LoadedVerses::add(Passage passage) {
    std::lock_guard guard(lock_);
    // Not compared with the passages already held, so a wider range of the same chapter stands
    // beside the narrower one.
    passages_.insert(passages_.begin(), std::move(passage));
    if (passages_.size() > kMostPassages) passages_.resize(kMostPassages);
    rebuild();
}

std::vector<LoadedVerses::Place> LoadedVerses::places() const {
    std::lock_guard guard(lock_);
    std::vector<Place> out;
    out.reserve(passages_.size());
    for (const auto& passage : passages_) out.push_back({passage.book, passage.chapter, passage.verses});
    return out;
}

std::shared_ptr<const LoadedVerses::Prepared> LoadedVerses::prepared() const {
    std::lock_guard guard(lock_);
    return prepared_;
}

void LoadedVerses::noteReading(Reading reading) {
    std::lock_guard guard(lock_);
    readings_.push_back(reading);
}

std::vector<LoadedVerses::Reading> LoadedVerses::takeReadings() {
    std::lock_guard guard(lock_);
    return std::exchange(readings_, {});
}

// Works out the whole snapshot from passages_ and the chosen versions. Nothing visible changes
// until the last line, so a reader gets either the old state or the new one.
void LoadedVerses::rebuild() {
    auto prepared = std::make_shared<Prepared>();
    const BibleLibrary::Version* english = shownLocked(Language::english);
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
            // A copy on purpose: the stored verse stays without English, so a later choice of
            // version can fill in another text.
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
        // One entry per verse in the same order, so an index into the list also fits its pairs.
        for (const auto& verse : list) pairs.push_back(Scripture::hangulPairs(verse.korean));
        prepared->lists.push_back(std::move(list));
        prepared->pairs.push_back(std::move(pairs));
    }

    const BibleLibrary::Version* shownKorean = shownLocked(Language::korean);
    auto index = std::find(korean.begin(), korean.end(), shownKorean);
    // Falls back to 0 when no Korean version is shown; with no Korean versions at all, the size
    // check below leaves the English lists empty.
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
                    // A verse missing from this version still adds the pairs of an empty text.
                    // Skipping it would shift the later verses, and matchEnglish() passes over a
                    // list whose length differs.
                    list.push_back(Scripture::wordPairs(text));
                }
            }
        }
        prepared->englishPairs.push_back(std::move(list));
    }
    // Matchers still holding the previous snapshot keep it alive until they let go.
    prepared_ = std::move(prepared);
}

}  // namespace cantavo
