#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/BoundThread.h"
#include "core/Check.h"
#include "language/ScriptureSteps.h"

namespace cantavo {

class LanguagePack;
class Regex;

// Corrects every recognised caption line, on the recognition queue of the caption pipeline that
// owns it: the language pack's term rules (Bible book names, sermon terms, spoken-number fixes),
// the vocabulary terms, the Korean numerals, then the pack's rules again with the line counted as
// recent, so that a topic word spoken in this very line switches its topic on. The scripture steps,
// when given, keep corrections from naming books the heard line does not, find the verses the line
// names and replace a verse read aloud by its wording.
//
// A value: each owner has its own copy and no lock is taken. The pack is the one it is given (the
// pipeline gives the run's at each start); until then the empty pack, which corrects nothing. A
// corrector belongs to the thread of its first call (a copy to its own first caller); a call from
// another thread afterwards stops a checked build.
class TranscriptCorrector {
public:
    struct Corrected {
        std::string text;                        // the corrected line
        std::vector<ScriptureMention> mentions;  // the verses named or read in the line, in order
        // Set when the line reads verses that are already shown.
        std::shared_ptr<const VerseMatch> repeats;
    };

    TranscriptCorrector();
    explicit TranscriptCorrector(std::shared_ptr<const ScriptureSteps> scripture);
    ~TranscriptCorrector();
    TranscriptCorrector(const TranscriptCorrector&);
    TranscriptCorrector& operator=(const TranscriptCorrector&);
    TranscriptCorrector(TranscriptCorrector&&) noexcept;
    TranscriptCorrector& operator=(TranscriptCorrector&&) noexcept;

    // Recent lines used by the topic rules, oldest first; emptied at the start of a run.
    std::vector<std::string> recent;
    // The prepared sermon and the scripture recogniser, when there are.
    std::shared_ptr<const PreparedSermon> prep;
    std::shared_ptr<HeardScripture> bible;

    // The user's recognition terms, also given to every new recognizer session. A term written
    // with other spacing (or, for a term with capitals, other letter case) is corrected to it.
    // Bytes of a term that are not UTF-8 are replaced by U+FFFD when the terms are set.
    const std::vector<std::string>& vocabulary() const {
        CANTAVO_ASSERT_ON(thread_);
        return vocabulary_;
    }
    void setVocabulary(std::vector<std::string> terms);

    // The language pack whose rules, vocabulary and exclusions the lines are corrected with.
    const std::shared_ptr<const LanguagePack>& pack() const {
        CANTAVO_ASSERT_ON(thread_);
        return pack_;
    }
    void setPack(std::shared_ptr<const LanguagePack> pack);

    const std::shared_ptr<const ScriptureSteps>& scripture() const {
        CANTAVO_ASSERT_ON(thread_);
        return scripture_;
    }
    void setScripture(std::shared_ptr<const ScriptureSteps> scripture) {
        CANTAVO_ASSERT_ON(thread_);
        scripture_ = std::move(scripture);
    }

    // Corrects one line heard at `at` seconds of session audio and remembers it among `recent`.
    // Bytes that are not UTF-8 are replaced by U+FFFD first. The pack's rules of both passes share
    // one line's budget. Never fails: a step that cannot run leaves the line as the step before
    // left it.
    Corrected correctLine(const std::string& heard, double at);

private:
    struct Terms;
    std::string applyVocabulary(const std::string& text, const std::shared_ptr<const LanguagePack>& pack);

    std::vector<std::string> vocabulary_;
    std::shared_ptr<const LanguagePack> pack_;  // never none
    std::shared_ptr<const ScriptureSteps> scripture_;
    std::shared_ptr<const Terms> terms_;  // the vocabulary compiled for one pack
    BoundThread thread_;                  // the recognition queue, learnt from the first call
};

}  // namespace cantavo
