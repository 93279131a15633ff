#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pipeline/CaptionSources.h"

namespace cantavo {

class HeardScripture;
struct VerseMatch;

// The scripture matcher as the caption pipeline uses it: one object shared by the caller, the
// transcript corrector on the recognition queue and the caption translator on the translation
// queue. It guards its own state; every member may be called from any thread.
class ScriptureMatcher {
public:
    // The languages the Bible library holds versions of.
    enum class Language { korean, english };

    virtual ~ScriptureMatcher() = default;

    // The recogniser the transcript corrector hands the lines it corrects.
    virtual std::shared_ptr<HeardScripture> heard() const = 0;
    // True when named verses go to the operator's verse queue instead of the screen.
    virtual bool queues() const = 0;
    // The name of the version whose text captions a verse in `language`: the chosen version of that
    // language, else the library's first of it; none when the library holds none.
    virtual std::optional<std::string> captionVersion(Language language) const = 0;
    // Makes `version` the chosen version of `language` and rebuilds the texts of the prepared
    // passages for the chosen versions.
    virtual void choose(Language language, const std::string& version) = 0;
    // The loaded verses a Korean caption line reads, whole or in part, each with its text in the
    // version shown for English; the match's source is the Korean version it was found in. None
    // when Bible lookup is off or nothing reads well enough. A reading names the book being read.
    virtual std::optional<VerseMatch> match(const std::string& line) = 0;
    // The loaded verses an English caption line reads whole, with their text in the version shown
    // for Korean, which is the match's source; none when Bible lookup is off or nothing reads well
    // enough. A reading names the book being read.
    virtual std::optional<VerseText> matchEnglish(const std::string& line) = 0;
    // Hands on a message about a line the matcher kept off the screen (nothing when no one listens).
    virtual void echo(const std::string& message) = 0;
};

// The Bible versions a scripture matcher is made over.
class ScriptureLibrary {
public:
    virtual ~ScriptureLibrary() = default;

    virtual bool hasVersions() const = 0;
    // A new matcher over this library with an empty recognition state: Bible lookup on or off, the
    // chosen version per language (a language without a choice has no entry), and whether named
    // verses go to the operator's queue.
    virtual std::shared_ptr<ScriptureMatcher> matcher(bool on, std::map<ScriptureMatcher::Language, std::string> chosen,
                                                      bool queues) const = 0;
};

}  // namespace cantavo
