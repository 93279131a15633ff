/*
 * Compares sets of words to find captions that took words from earlier captions or from the
 * interpreter's lines. The checks keep no state between calls. Each leaves early for another
 * caption language or for too little to judge by. The two checks on recent captions need three
 * words of their own before they measure a share, so that one or two chance matches decide
 * nothing. borrowedInterpreterWord takes as `supported` the kind of text interpreterWordSupport
 * builds, so that text has to be made before the call if the pack's notes are to clear a word.
 */
#include "pipeline/checks/BorrowedWords.h"

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/EnglishWords.h"

namespace cantavo::BorrowedWords {
namespace {

using CaptionWords::CaptionPair;

// The content stems of a text: word tokens of four characters or more that are neither common
// words nor words any sermon line repeats, cut to their first five characters.
CaptionWords::StringSet stems(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& token : CaptionWords::wordTokens(text)) {
        if (text::graphemeCount(token) < 4) continue;
        if (CaptionWords::commonWords().contains(token)) continue;
        if (CaptionWords::borrowingStopWords().contains(token)) continue;
        std::size_t characters = 0;
        std::size_t cut = token.size();
        codepoints::forEachCharacter(token, [&](UChar32, std::size_t start, std::size_t) {
            // The offset where the sixth character begins becomes the cut, so a token is never
            // split inside a character. "blessing" and "blessed" both become "bless" and count as
            // the same stem; tokens of four or five characters stay whole.
            if (characters++ == 5) cut = std::min(cut, start);
        });
        out.push_back(token.substr(0, cut));
    }
    return CaptionWords::toSet(std::move(out));
}

bool startsUpperCase(std::string_view word) {
    if (word.empty()) return false;
    return u_isUUppercase(codepoints::scalarAt(word, 0).value);
}

}  // namespace

bool borrowsFromUnrelated(std::string_view caption, std::string_view source, const std::vector<CaptionPair>& recent,
                          TargetLanguage target) {
    if (target != TargetLanguage::english) return false;
    const auto mine = stems(caption);
    if (mine.size() < 3) return false;
    std::optional<CaptionWords::StringSet> meaningful;  // made only once a recent caption shares enough stems
    for (const auto& pair : recent) {
        const std::size_t common = CaptionWords::sharedCount(stems(pair.output), mine);
        // Both limits must hold: 2 shared stems of 5 are exactly 0.4 and go on to the source
        // comparison, 2 of 6 are 0.33 and do not.
        if (common < 2 || static_cast<double>(common) / static_cast<double>(mine.size()) < 0.4) continue;
        if (!meaningful) {
            meaningful = CaptionWords::syllablePairs(source);
            // Filler pairs would link almost unrelated lines. Taking them out of this side alone
            // is enough, because only pairs found on both sides count. If nothing is left, no
            // earlier source can share a pair, and the caption overlap alone decides.
            std::erase_if(*meaningful,
                          [](const std::string& syllables) { return CaptionWords::fillerPairs().contains(syllables); });
        }
        if (CaptionWords::sharedCount(CaptionWords::syllablePairs(pair.source), *meaningful) == 0) return true;
    }
    return false;
}

bool borrowsFromRecent(std::string_view caption, std::string_view beyond, const std::vector<std::string>& recent,
                       TargetLanguage target) {
    if (target != TargetLanguage::english || recent.empty()) return false;
    const auto allowed = CaptionWords::toSet(CaptionWords::wordTokens(beyond));
    std::vector<std::string> earlierWords;
    for (const auto& line : recent) {
        auto tokens = CaptionWords::wordTokens(line);
        earlierWords.insert(earlierWords.end(), std::make_move_iterator(tokens.begin()),
                            std::make_move_iterator(tokens.end()));
    }
    const auto earlier = CaptionWords::toSet(std::move(earlierWords));
    std::vector<std::string> freshWords;
    for (auto& token : CaptionWords::wordTokens(caption)) {
        // Words that `beyond` holds are left out of both sides of the share, so they neither
        // accuse the caption nor excuse it.
        if (text::graphemeCount(token) >= 4 && !CaptionWords::contains(allowed, token)) {
            freshWords.push_back(std::move(token));
        }
    }
    const auto fresh = CaptionWords::toSet(std::move(freshWords));
    if (fresh.size() < 3) return false;
    const std::size_t found = CaptionWords::sharedCount(fresh, earlier);
    // With 3 fresh words, 2 must be found earlier (1 of 3 is 0.33); with 4, 2 are enough.
    return static_cast<double>(found) / static_cast<double>(fresh.size()) >= 0.5;
}

std::optional<std::string> borrowedInterpreterWord(std::string_view caption,
                                                   const std::vector<std::string>& interpreterLines,
                                                   TargetLanguage target, std::string_view supported,
                                                   const EnglishWords* dictionary) {
    if (target != TargetLanguage::english || !dictionary) return std::nullopt;
    std::vector<std::string> capitalised;
    for (const auto& line : interpreterLines) {
        for (auto& word : CaptionWords::letterWords(line)) {
            if (text::graphemeCount(word) > 2 && startsUpperCase(word)) capitalised.push_back(std::move(word));
        }
    }
    const auto candidates = CaptionWords::toSet(std::move(capitalised));
    if (candidates.empty()) return std::nullopt;
    const std::string vouched = text::lowercased(text::validUtf8(supported));
    for (auto& word : CaptionWords::letterWords(caption)) {
        if (!CaptionWords::contains(candidates, word)) continue;
        const std::string lower = text::lowercased(word);
        if (!dictionary->empty() && dictionary->contains(lower)) continue;
        // This is a substring search, so a supported "Pauline" also clears "Paul".
        if (vouched.find(lower) != std::string::npos) continue;
        return std::move(word);
    }
    return std::nullopt;
}

std::string interpreterWordSupport(std::string_view source, const std::optional<std::string>& domain,
                                   const LanguagePack& pack) {
    std::string out = text::validUtf8(source);
    // The line break keeps the last word of the source and the first of the domain text from
    // joining into a word neither holds.
    out += '\n';
    out += text::validUtf8(domain.value_or(""));
    const Regex::Subject subject(source);  // converted once for all the notes
    for (const auto& note : pack.bibleNameNotes) {
        // The pack's patterns run with the pack's time limit: one that runs out matches nothing.
        if (note.matches(subject)) out.append("\n").append(note.note);
    }
    return out;
}

}  // namespace cantavo::BorrowedWords
