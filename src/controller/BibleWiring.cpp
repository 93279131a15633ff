// The Bible files of the church group in use, the version shown per language, the Bible Lookup
// switch, and the functions through which the verse queue reads texts and shows a verse.
#include <algorithm>

#include "controller/CantavoViewModel.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/ScriptureMatcher.h"
#include "scripture/BibleVersePresenter.h"
#include "scripture/HeardScripture.h"

namespace cantavo {
namespace {

using Language = BibleLibrary::Language;

// The languages whose chosen version refreshBibleFiles() reads back from the settings.
constexpr Language kLanguages[] = {Language::korean, Language::english};

// Whatever is not Korean maps to English, so a further language would need its own case here.
ScriptureMatcher::Language matcherLanguage(Language language) {
    return language == Language::korean ? ScriptureMatcher::Language::korean : ScriptureMatcher::Language::english;
}

}  // namespace

// Takes the given library or, when there is none, opens one from the folders of the active group
// and the built-in Bible. Then it publishes the list of files, connects the verse queue and loads
// the group's chosen versions.
void CantavoViewModel::refreshBibleFiles(std::shared_ptr<const BibleLibrary> library) {
    CANTAVO_ASSERT_ON(executor_);
    if (!library) {
        // Opened for the lists of the window: what the library says about its files is not logged.
        library = std::make_shared<const BibleLibrary>(
            BibleLibrary::folders(context_.documents, context_.services.groups->folderName()), context_.builtInBible,
            [](const std::string&) {});
    }
    // The queue's lookups read bibleLibrary_ at the time of each call, so they use the new library
    // from here on.
    bibleLibrary_ = library;
    std::vector<BibleFile> files;
    for (const auto& version : library->versions()) files.push_back({version->name(), version->language()});
    // The window lists the versions again after every refresh, even an unchanged list.
    if (!bibleFiles_.set(std::move(files))) bibleFiles_.changed.emit(bibleFiles_.get());
    connectBibleQueue();
    const auto group = context_.services.groups->activeGroupID();
    for (Language language : kLanguages) {
        // Choices are stored per group. Without the erase, the version chosen in the group used
        // before would carry over to a group that has stored none.
        if (auto name = defaults_.string(BibleLookupSetting::versionKey(language, group))) {
            bibleChoices_[language] = *name;
        } else {
            bibleChoices_.erase(language);
        }
    }
}

std::vector<std::string> CantavoViewModel::bibleNames(Language language) const {
    std::vector<std::string> names;
    for (const auto& file : bibleFiles_.get()) {
        if (file.language == language) names.push_back(file.name);
    }
    return names;
}

// Gives the chosen version if its file is present, else the first of that language, and nothing
// when there is no file. A choice whose file is gone stays stored, so it takes effect again once
// the file is back.
std::optional<std::string> CantavoViewModel::shownBible(Language language) const {
    const auto names = bibleNames(language);
    if (names.empty()) return std::nullopt;
    if (auto chosen = bibleChoices_.find(language); chosen != bibleChoices_.end()) {
        if (std::find(names.begin(), names.end(), chosen->second) != names.end()) return chosen->second;
    }
    return names.front();
}

void CantavoViewModel::showBible(const std::string& name, Language language) {
    CANTAVO_ASSERT_ON(executor_);
    // This also ends the call for a version that shows merely because it is first in the list; it
    // is then not stored as a choice.
    if (shownBible(language) == name) return;
    bibleChoices_[language] = name;
    defaults_.setString(BibleLookupSetting::versionKey(language, context_.services.groups->activeGroupID()), name);
    if (auto pipeline = engine_.get()) pipeline->setBibleVersion(name, matcherLanguage(language));
    if (isRunning_.get()) {
        log("Bible Lookup: " + std::string(BibleLibrary::text(language)) + " Bible is now " + name);
    }
    // The queue reads its texts through shownBible(), so they are refreshed only after the new
    // choice is in place.
    bibleQueue_.refreshTexts();
}

void CantavoViewModel::connectBibleQueue() {
    // The functions below are kept by bibleQueue_; a strong pointer in them could keep the
    // controller alive through its own queue.
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    BibleQueue::Lookup lookup;
    lookup.text = [weak](int book, int chapter, VerseRange verses) -> BibleQueue::Texts {
        auto self = weak.lock();
        if (!self || !self->bibleLibrary_) return {};
        const BibleLibrary& library = *self->bibleLibrary_;
        // A version that lacks any verse of the range gives no text rather than part of one.
        auto text = [&](Language language) -> std::optional<std::string> {
            // The version is looked up at each call, so a later showBible() needs no new
            // connection.
            const BibleLibrary::Version* version = library.version(language, self->shownBible(language));
            if (!version) return std::nullopt;
            const auto read = library.verses(*version, book, chapter, verses);
            if (static_cast<int>(read.size()) != verses.count()) return std::nullopt;
            std::string joined;
            for (const auto& verse : read) {
                // The space goes before every verse but the first: "A" and "B" become "A B".
                if (!joined.empty()) joined += ' ';
                joined += verse.text;
            }
            return joined;
        };
        // The order is fixed as Korean, then English, whichever language is spoken.
        return {text(Language::korean), text(Language::english)};
    };
    lookup.verseCount = [weak](int book, int chapter) {
        auto self = weak.lock();
        // Without a controller or library the chapter counts as having 0 verses.
        if (!self || !self->bibleLibrary_) return 0;
        return self->bibleLibrary_->verseCount(book, chapter);
    };
    bibleQueue_.lookup = std::move(lookup);
    bibleQueue_.present = [weak](const std::optional<BibleQueue::Live>& live) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        // With no display to show it on, a verse gives no result.
        auto display = self->context_.verseDisplay;
        if (!display) return std::nullopt;
        // The strong pointers go into present, which is a local of this call. The languages are
        // passed as functions, so they are read when needed.
        auto present = presentOn(
            *display, [self] { return self->sourceLanguage_.get(); }, [self] { return self->targetLanguage_.get(); });
        return present(live);
    };
}

void CantavoViewModel::setBibleLookup(bool on) {
    CANTAVO_ASSERT_ON(executor_);
    const bool was = bibleLookup_.get();
    bibleLookup_.set(on);
    // The setting, the engine and the log are touched only by a real change of the switch.
    if (on == was) return;
    defaults_.setBool("bibleLookup", on);
    // The running engine may have no Bible part, or one without a listener for heard verses; then
    // only the setting changes.
    if (auto pipeline = engine_.get(); pipeline && pipeline->bible()) {
        if (auto heard = pipeline->bible()->heard()) heard->setOn(on);
    }
    if (isRunning_.get()) log(on ? "Bible Lookup turned on" : "Bible Lookup turned off");
    // Turning the lookup off empties the queue, whereas leaving microphone mode in setInputMode()
    // just hides it.
    if (!on) bibleQueue_.clear();
}

// The queue shows in microphone mode with the lookup on and at least one Bible file in either
// language.
bool CantavoViewModel::showsBibleQueue() const {
    return inputMode_.get() == InputMode::microphone && bibleLookup_.get() && !bibleFiles_.get().empty();
}

}  // namespace cantavo
