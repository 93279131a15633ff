#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "language/ScriptureSteps.h"

namespace cantavo {

// The transcript corrector's scripture steps as Bible Lookup alone takes them: the book guess keeps
// corrections from naming books the heard line does not, the scripture recogniser finds the verses
// a line names, and a line that reads loaded verses aloud is shown in their wording.
//
// Without the sermon preparation there are no prepared passages and no service or liturgy verses;
// the sermon preparation's steps build on these (reading() and readFromBible()) to try its own
// verses around the recogniser's.
class BibleLookupSteps : public ScriptureSteps {
public:
    using Log = std::function<void(const std::string&)>;

    // Each reading put into a caption is written to `log` (by default the session log, with the
    // current time) and, when one is given, handed to `echo` (the replay prints them).
    explicit BibleLookupSteps(Log log = nullptr, Log echo = nullptr);

    std::set<int> books(const std::string& text, const LanguagePack& pack) const override;
    std::string dropUnexplained(const std::string& explainedLine, const std::set<int>& books,
                                const std::string& proposed, const LanguagePack& pack) const override;
    std::vector<std::string> passages(const PreparedSermon& prep) const override;
    std::vector<ScriptureMention> hear(HeardScripture& bible, const std::string& text, double at,
                                       const std::vector<std::string>& passages, const std::string& recognized,
                                       const std::set<int>& explained) const override;
    std::optional<VerseReading> readAloud(const std::string& text, double at, const PreparedSermon* prep,
                                          HeardScripture* bible, const LanguagePack& pack) const override;
    // "요한복음 3:16-18".
    std::string reference(const VerseMatch& match) const override;
    bool readsShown(HeardScripture& bible, const VerseMatch& match, double at) const override;

    // The loaded verses a line reads: the recogniser's Korean match, or for a line without Hangul
    // its English one.
    static std::optional<VerseMatch> readFromBible(const std::string& text, HeardScripture& bible);
    // What a line that a match covers becomes: a repeat when the recogniser has just shown those
    // verses, else the caption in the verses' wording (for an English line, their English
    // wording) followed by what the line says after them; nothing when there is no such wording.
    std::optional<VerseReading> reading(const VerseMatch& match, const std::string& text, double at,
                                        HeardScripture* bible) const;

private:
    Log log_;
    Log echo_;
};

}  // namespace cantavo
