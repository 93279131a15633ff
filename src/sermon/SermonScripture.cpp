/*
 * Finds the scripture in a spoken line by combining the sermon prep's verses, an optional Bible
 * lookup and the liturgy's verses. The lookup may be null: book guesses then come from BookGuess
 * with the pack's chapter counts, and hear finds nothing. In readAloud the order is prep, lookup,
 * liturgy, and the first match wins. Matches found here pass through reading, which settles
 * repeats and wording, while the lookup's result is returned as it is.
 */
#include "sermon/SermonScripture.h"

#include <chrono>

#include "language/LanguagePack.h"
#include "log/SessionLog.h"
#include "scripture/BookGuess.h"
#include "scripture/VerseMatching.h"
#include "sermon/Liturgy.h"
#include "sermon/PreparedSermon.h"

namespace cantavo {
namespace {

constexpr double kServicePrecision = 0.6;
constexpr double kLiturgyPrecision = 0.75;

}  // namespace

SermonScripture::SermonScripture(std::shared_ptr<const ScriptureSteps> lookup, Log log)
    : lookup_(std::move(lookup)), log_(std::move(log)) {
    // Tests the member, since the parameter has been moved from. With this default in place,
    // reading can call log_ without a test.
    if (!log_) {
        log_ = [](const std::string& line) { SessionLog::shared().write(line, std::chrono::system_clock::now()); };
    }
}

std::set<int> SermonScripture::books(const std::string& text, const LanguagePack& pack) const {
    return lookup_ ? lookup_->books(text, pack) : BookGuess::books(text, pack.chapterCounts);
}

std::string SermonScripture::dropUnexplained(const std::string& explainedLine, const std::set<int>& books,
                                             const std::string& proposed, const LanguagePack& pack) const {
    return lookup_ ? lookup_->dropUnexplained(explainedLine, books, proposed, pack)
                   : BookGuess::dropUnexplained(explainedLine, books, proposed, pack.chapterCounts);
}

std::vector<std::string> SermonScripture::passages(const PreparedSermon& prep) const { return prep.passages; }

std::vector<ScriptureMention> SermonScripture::hear(HeardScripture& bible, const std::string& text, double at,
                                                    const std::vector<std::string>& passages,
                                                    const std::string& recognized,
                                                    const std::set<int>& explained) const {
    // Hearing mentions is left wholly to the lookup; without one the HeardScripture is not
    // touched.
    if (!lookup_) return {};
    return lookup_->hear(bible, text, at, passages, recognized, explained);
}

std::optional<VerseReading> SermonScripture::readAloud(const std::string& text, double at, const PreparedSermon* prep,
                                                       HeardScripture* bible, const LanguagePack& pack) const {
    // Without a prep both this step and the liturgy step are skipped, which leaves only the
    // lookup.
    if (prep) {
        if (auto match = Scripture::match(text, prep->verses, kServicePrecision, nullptr, true, pack.chapterCounts)) {
            return reading(std::move(*match), text, at, bible, "sermon prep");
        }
    }
    if (lookup_ && bible) {
        // The prep is passed as null because its verses were already tried above. This step needs
        // both a lookup and a Bible.
        if (auto found = lookup_->readAloud(text, at, nullptr, bible, pack)) return found;
    }
    if (prep) {
        // Comes last, so a verse of the prep or of the lookup wins over a liturgy text that would
        // match the same line. It has its own precision, 0.75 against the prep's 0.6.
        if (auto match =
                Scripture::match(text, Liturgy::verses(), kLiturgyPrecision, nullptr, true, pack.chapterCounts)) {
            return reading(std::move(*match), text, at, bible, "liturgy");
        }
    }
    return std::nullopt;
}

// A match against a Bible (it names its version) is the lookup's to name.
std::string SermonScripture::reference(const VerseMatch& match) const {
    // Without a lookup, or for a match that has no source, the match words its own reference.
    return lookup_ && match.source ? lookup_->reference(match) : match.reference();
}

bool SermonScripture::readsShown(HeardScripture& bible, const VerseMatch& match, double at) const {
    // Without a lookup no verse counts as shown, so reading then treats none as a repeat.
    return lookup_ && lookup_->readsShown(bible, match, at);
}

VerseReading SermonScripture::reading(VerseMatch match, const std::string& text, double at, HeardScripture* bible,
                                      const char* source) const {
    VerseReading out;
    // The null test guards the dereference. A repeat leaves out.text unset and logs nothing, but
    // its match is still handed over.
    out.repeats = bible && readsShown(*bible, match, at);
    if (!out.repeats) {
        out.text = Scripture::readingText(match, match.korean(), text);
        // Logged only when the wording differs from the line as heard; an exact reading passes
        // silently.
        if (out.text != text) {
            log_("Bible Lookup: the line reads " + match.reference() + " (" + source + "); shown in its wording");
        }
    }
    // The move must stay last, because readsShown, readingText and the log line all read the match
    // before it.
    out.match = std::make_shared<const VerseMatch>(std::move(match));
    return out;
}

}  // namespace cantavo
