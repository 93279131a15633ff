#pragma once
// A stand-in for the session controller as the sermon prep panel and editor see it: it keeps the
// prep and derives the prepared sermon as the controller does, keeps the Bible files and choices,
// and notes every call the views make.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Signal.h"
#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonPrepController.h"

namespace cantavo::testing {

class SermonPrepStandIn final : public SermonPrepController {
public:
    using Language = BibleLibrary::Language;

    explicit SermonPrepStandIn(std::shared_ptr<const LanguagePack> pack = std::make_shared<const LanguagePack>())
        : pack_(std::move(pack)) {}

    const SermonPrep& sermonPrep() const override { return prep_; }
    void setSermonPrep(const SermonPrep& prep) override {
        assigned.push_back(prep);
        if (prep == prep_) return;
        prep_ = prep;
        prepared_ = PreparedSermon::make(prep_, *pack_);
        changed_.emit();
    }
    const PreparedSermon& preparedSermon() const override { return prepared_; }

    bool bibleLookup() const override { return lookup_; }
    void setBibleLookup(bool on) override {
        lookupSets.push_back(on);
        if (on == lookup_) return;
        lookup_ = on;
        changed_.emit();
    }
    std::vector<BibleFile> bibleFiles() const override { return files_; }
    std::vector<std::string> bibleNames(Language language) const override {
        std::vector<std::string> names;
        for (const auto& file : files_) {
            if (file.language == language) names.push_back(file.name);
        }
        return names;
    }
    std::optional<std::string> shownBible(Language language) const override {
        const auto names = bibleNames(language);
        if (names.empty() || !answersShown) return std::nullopt;
        const auto chosen = shown_.find(language);
        if (chosen != shown_.end() && std::find(names.begin(), names.end(), chosen->second) != names.end()) {
            return chosen->second;
        }
        return names.front();
    }
    void showBible(const std::string& name, Language language) override {
        shows.emplace_back(name, language);
        shown_[language] = name;
        changed_.emit();
    }
    void refreshBibleFiles() override { ++refreshes; }
    Connection observe(std::function<void()> changed) override { return changed_.connect(std::move(changed)); }

    // --- For the tests ---

    // Sets the stored prep without noting an assignment, as the controller holds it at launch.
    void store(const SermonPrep& prep) {
        prep_ = prep;
        prepared_ = PreparedSermon::make(prep_, *pack_);
        changed_.emit();
    }
    void setFiles(std::vector<BibleFile> files) {
        files_ = std::move(files);
        changed_.emit();
    }
    void remember(Language language, std::string name) { shown_[language] = std::move(name); }

    std::vector<SermonPrep> assigned;                     // every setSermonPrep, equal or not
    std::vector<bool> lookupSets;                         // every setBibleLookup
    std::vector<std::pair<std::string, Language>> shows;  // every showBible
    int refreshes = 0;                                    // refreshBibleFiles calls
    bool answersShown = true;  // false: shownBible gives nothing, as a controller without a choice

private:
    std::shared_ptr<const LanguagePack> pack_;
    SermonPrep prep_;
    PreparedSermon prepared_;
    bool lookup_ = true;
    std::vector<BibleFile> files_;
    std::map<Language, std::string> shown_;
    Signal<> changed_;
};

}  // namespace cantavo::testing
