/*
 * Fits the scripture recogniser to the interface the caption pipeline uses: calls are forwarded to
 * one shared HeardScripture, with languages and results converted between the two sides' types.
 * Library::matcher() builds a new recogniser each time from the library, the chosen versions, the
 * language pack and the echo, so a later choose() reaches only the matcher it is called on.
 */
#include "pipeline/HeardScriptureMatcher.h"

#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"
#include "scripture/VerseMatching.h"

namespace cantavo {
namespace {

BibleLibrary::Language libraryLanguage(ScriptureMatcher::Language language) {
    // Whatever is not Korean maps to English, so a language added to the matcher's enum needs its
    // own case here.
    return language == ScriptureMatcher::Language::korean ? BibleLibrary::Language::korean
                                                          : BibleLibrary::Language::english;
}

std::optional<std::string> chosenFor(const std::map<ScriptureMatcher::Language, std::string>& chosen,
                                     ScriptureMatcher::Language language) {
    // A language without a choice gives no value rather than an empty version name, and the lookup
    // leaves the map unchanged.
    auto found = chosen.find(language);
    return found == chosen.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace

// A null library counts as one without versions.
bool HeardScriptureMatcher::Library::hasVersions() const { return library_ && !library_->versions().empty(); }

std::shared_ptr<ScriptureMatcher> HeardScriptureMatcher::Library::matcher(bool on,
                                                                          std::map<Language, std::string> chosen,
                                                                          bool queues) const {
    return std::make_shared<HeardScriptureMatcher>(
        std::make_shared<HeardScripture>(library_, on, chosenFor(chosen, Language::korean),
                                         chosenFor(chosen, Language::english), queues, pack_, nullptr, echo_));
}

bool HeardScriptureMatcher::queues() const { return heard_->queues(); }

std::optional<std::string> HeardScriptureMatcher::captionVersion(Language language) const {
    return heard_->shownName(libraryLanguage(language));
}

void HeardScriptureMatcher::choose(Language language, const std::string& version) {
    heard_->choose(libraryLanguage(language), version);
}

std::optional<VerseMatch> HeardScriptureMatcher::match(const std::string& line) { return heard_->match(line); }

std::optional<VerseText> HeardScriptureMatcher::matchEnglish(const std::string& line) {
    auto match = heard_->matchEnglish(line);
    // Checked first, because the verse is put together from the match's own accessors.
    if (!match) return std::nullopt;
    return VerseText{match->reference(), match->korean(), match->english(), match->source};
}

void HeardScriptureMatcher::echo(const std::string& message) { heard_->echo(message); }

}  // namespace cantavo
