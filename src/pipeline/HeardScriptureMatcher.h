#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pipeline/ScriptureMatcher.h"

namespace cantavo {

class BibleLibrary;
class LanguagePack;

// The caption pipeline's scripture matcher over the scripture recogniser: one recogniser per
// session, over the session's Bible library, shared by the transcript corrector and the caption
// translator. The recogniser guards its own state.
class HeardScriptureMatcher : public ScriptureMatcher {
public:
    // The session's Bible library, which makes a new matcher for every session. Each matcher reads
    // references with the chapter counts of `pack`, the session's language pack, and its "Bible
    // Lookup" lines go to the session log and, when one is given, to `echo` (the replay prints them).
    class Library : public ScriptureLibrary {
    public:
        using Echo = std::function<void(const std::string&)>;
        Library(std::shared_ptr<const BibleLibrary> library, std::shared_ptr<const LanguagePack> pack,
                Echo echo = nullptr)
            : library_(std::move(library)), pack_(std::move(pack)), echo_(std::move(echo)) {}
        bool hasVersions() const override;
        std::shared_ptr<ScriptureMatcher> matcher(bool on, std::map<ScriptureMatcher::Language, std::string> chosen,
                                                  bool queues) const override;

    private:
        std::shared_ptr<const BibleLibrary> library_;
        std::shared_ptr<const LanguagePack> pack_;
        Echo echo_;
    };

    explicit HeardScriptureMatcher(std::shared_ptr<HeardScripture> heard) : heard_(std::move(heard)) {}

    std::shared_ptr<HeardScripture> heard() const override { return heard_; }
    bool queues() const override;
    std::optional<std::string> captionVersion(Language language) const override;
    void choose(Language language, const std::string& version) override;
    std::optional<VerseMatch> match(const std::string& line) override;
    std::optional<VerseText> matchEnglish(const std::string& line) override;
    void echo(const std::string& message) override;

private:
    std::shared_ptr<HeardScripture> heard_;
};

}  // namespace cantavo
