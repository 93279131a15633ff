#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "language/ScriptureSteps.h"

namespace cantavo {

// The transcript corrector's scripture steps with the prepared sermon: a line that reads a verse of
// the service's passages, or (while a prepared sermon is in use) a line of the liturgy, is
// captioned in the verse's wording. The steps of the Bible lookup itself (the books a line names,
// the verses it names, the verses of its loaded passages) come from `lookup`, the scripture
// recogniser's steps, when Bible lookup is built; without it the books come from the book guess
// and no verse is named.
//
// Called on the recognition queue; holds no state of its own besides what it was made with.
class SermonScripture : public ScriptureSteps {
public:
    // Receives the log line of a reading put into the caption.
    using Log = std::function<void(const std::string& line)>;

    // `log` by default writes to the session log.
    explicit SermonScripture(std::shared_ptr<const ScriptureSteps> lookup = nullptr, Log log = nullptr);

    std::set<int> books(const std::string& text, const LanguagePack& pack) const override;
    std::string dropUnexplained(const std::string& explainedLine, const std::set<int>& books,
                                const std::string& proposed, const LanguagePack& pack) const override;
    std::vector<std::string> passages(const PreparedSermon& prep) const override;
    std::vector<ScriptureMention> hear(HeardScripture& bible, const std::string& text, double at,
                                       const std::vector<std::string>& passages, const std::string& recognized,
                                       const std::set<int>& explained) const override;
    // The prepared sermon's service verses, then the Bible lookup's own verses, then the liturgy.
    std::optional<VerseReading> readAloud(const std::string& text, double at, const PreparedSermon* prep,
                                          HeardScripture* bible, const LanguagePack& pack) const override;
    // "요한복음 3:16-18"; a liturgy line by the title of its text ("사도신경"); a match against a
    // Bible as the lookup names it.
    std::string reference(const VerseMatch& match) const override;
    bool readsShown(HeardScripture& bible, const VerseMatch& match, double at) const override;

private:
    VerseReading reading(VerseMatch match, const std::string& text, double at, HeardScripture* bible,
                         const char* source) const;

    std::shared_ptr<const ScriptureSteps> lookup_;
    Log log_;
};

}  // namespace cantavo
