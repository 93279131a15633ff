/*
 * Passes book guessing and verse recognition on to BookGuess and HeardScripture, and itself
 * decides what becomes of a line that reads verses aloud. That path runs from readAloud() through
 * readFromBible(), which finds the match, to reading(), which answers with a repeat, a new caption
 * or nothing. The object keeps no state but its two log targets; what has been heard or shown
 * lives in the HeardScripture the caller passes in.
 */
#include "scripture/BibleLookupSteps.h"

#include <chrono>
#include <memory>

#include "core/CodePoints.h"
#include "language/LanguagePack.h"
#include "log/SessionLog.h"
#include "scripture/BookGuess.h"
#include "scripture/HeardScripture.h"
#include "scripture/VerseMatching.h"

namespace cantavo {
namespace {

// One syllable is enough, so a line mixing Korean and English counts as Korean.
bool holdsHangul(std::string_view text) {
    bool found = false;
    codepoints::forEach(
        text, [&](std::int32_t c, std::size_t, std::size_t) { found = found || codepoints::isHangulSyllable(c); });
    return found;
}

}  // namespace

// log_ ends up callable even when no log is given, so reading() calls it untested; echo_ may stay
// empty and has to be tested, since calling an empty std::function throws.
BibleLookupSteps::BibleLookupSteps(Log log, Log echo)
    : log_(log ? std::move(log) : Log([](const std::string& line) {
          SessionLog::shared().write(line, std::chrono::system_clock::now());
      })),
      echo_(std::move(echo)) {}

std::set<int> BibleLookupSteps::books(const std::string& text, const LanguagePack& pack) const {
    return BookGuess::books(text, pack.chapterCounts);
}

std::string BibleLookupSteps::dropUnexplained(const std::string& explainedLine, const std::set<int>& books,
                                              const std::string& proposed, const LanguagePack& pack) const {
    return BookGuess::dropUnexplained(explainedLine, books, proposed, pack.chapterCounts);
}

std::vector<std::string> BibleLookupSteps::passages(const PreparedSermon&) const { return {}; }

std::vector<ScriptureMention> BibleLookupSteps::hear(HeardScripture& bible, const std::string& text, double at,
                                                     const std::vector<std::string>& passages,
                                                     const std::string& recognized,
                                                     const std::set<int>& explained) const {
    return bible.hear(text, at, passages, recognized, explained);
}

std::optional<VerseReading> BibleLookupSteps::readAloud(const std::string& text, double at, const PreparedSermon*,
                                                        HeardScripture* bible, const LanguagePack&) const {
    if (!bible) return std::nullopt;
    auto match = readFromBible(text, *bible);
    if (!match) return std::nullopt;
    return reading(*match, text, at, bible);
}

std::string BibleLookupSteps::reference(const VerseMatch& match) const { return match.reference(); }

bool BibleLookupSteps::readsShown(HeardScripture& bible, const VerseMatch& match, double at) const {
    return bible.readsShown(match, at);
}

std::optional<VerseMatch> BibleLookupSteps::readFromBible(const std::string& text, HeardScripture& bible) {
    // The Korean match is tried on every line, but a line with Hangul that fails it stops here and
    // is not tried as English.
    if (auto match = bible.match(text)) return match;
    if (!holdsHangul(text)) return bible.matchEnglish(text);
    return std::nullopt;
}

std::optional<VerseReading> BibleLookupSteps::reading(const VerseMatch& match, const std::string& text, double at,
                                                      HeardScripture* bible) const {
    auto shared = std::make_shared<const VerseMatch>(match);
    // Tested before any wording is chosen: a repeat carries an empty caption and writes no log
    // line. The call is virtual, so a derived class can widen what counts as already shown.
    if (bible && readsShown(*bible, match, at)) return VerseReading{shared, true, {}};

    std::string wording;
    if (holdsHangul(text)) {
        wording = match.korean();
    } else if (auto english = match.english()) {
        wording = *english;  // an English line is shown in the English wording, never the Korean
    } else {
        return std::nullopt;
    }
    std::string caption = Scripture::readingText(match, wording, text);
    // A caption identical to the line would change nothing, so it is neither reported nor logged.
    if (caption == text) return std::nullopt;
    std::string line = "Bible Lookup: the line reads " + match.reference();
    if (match.source) line += " (" + *match.source + ")";
    log_(line);
    if (echo_) echo_(line);
    return VerseReading{shared, false, std::move(caption)};
}

}  // namespace cantavo
