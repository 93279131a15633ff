#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cantavo {

// The scripture recogniser of the scripture lookup and the prepared sermon of the sermon
// preparation: the transcript corrector holds them and hands them to its ScriptureSteps.
class HeardScripture;
class LanguagePack;
struct PreparedSermon;
// A match of a heard line against known verses.
struct VerseMatch;

// One verse named or read in a line. The scripture recogniser names it HeardScripture::Mention.
struct ScriptureMention {
    std::string reference;
    std::optional<std::string> korean;
    std::optional<std::string> english;
    int book = 0;
    int chapter = 0;
    std::pair<int, int> verses{0, 0};  // first and last verse, inclusive
    bool check = false;                // the operator should check it before showing it
    bool operator==(const ScriptureMention&) const = default;
};

// A line that reads verses aloud.
struct VerseReading {
    std::shared_ptr<const VerseMatch> match;
    // The verses are already shown: the heard text stays and the line is reported as a repeat.
    bool repeats = false;
    // Otherwise the caption text: the matched verse wording with the heard tail.
    std::string text;
};

// The steps of the transcript corrector that belong to the scripture lookup and the sermon
// preparation. The corrector calls them on the recognition queue, in this order, for every line:
// dropUnexplained (with books() of the heard line and its forms), hear (when a scripture recogniser
// is set), readAloud. `pack` is the corrector's language pack: references are read with its
// chapter counts (the recogniser reads with its own).
class ScriptureSteps {
public:
    virtual ~ScriptureSteps() = default;

    // The book numbers (1 to 66) that the spoken references of a text name.
    virtual std::set<int> books(const std::string& text, const LanguagePack& pack) const = 0;
    // The line to use: `proposed`, or `proposed` with the heard wording put back where it names a
    // book that `books` does not account for, or `explainedLine`.
    virtual std::string dropUnexplained(const std::string& explainedLine, const std::set<int>& books,
                                        const std::string& proposed, const LanguagePack& pack) const = 0;
    // The prepared sermon's passage texts.
    virtual std::vector<std::string> passages(const PreparedSermon& prep) const = 0;
    // The verses a corrected line names.
    virtual std::vector<ScriptureMention> hear(HeardScripture& bible, const std::string& text, double at,
                                               const std::vector<std::string>& passages, const std::string& recognized,
                                               const std::set<int>& explained) const = 0;
    // The verses the line reads aloud, tried in order: the prepared sermon's service verses, the
    // recogniser's loaded passages, the liturgy texts and, for a line without Hangul, English
    // verses. The step logs a reading it puts into the caption.
    virtual std::optional<VerseReading> readAloud(const std::string& text, double at, const PreparedSermon* prep,
                                                  HeardScripture* bible, const LanguagePack& pack) const = 0;
    // The reference text of a match ("John 3:16"), for the log.
    virtual std::string reference(const VerseMatch& match) const = 0;
    // True when the recogniser put the verses of the match on screen a short while before `at`, so
    // that a line reading them is a repeat. Without a recogniser of the steps' own: false.
    virtual bool readsShown(HeardScripture& bible, const VerseMatch& match, double at) const {
        (void)bible, (void)match, (void)at;
        return false;
    }
};

}  // namespace cantavo
