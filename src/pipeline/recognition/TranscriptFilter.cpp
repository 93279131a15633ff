/*
 * Runs a transcript through a fixed chain of cleaning and rejecting steps, where each step works
 * on what the one before it left. The first step that rejects the text ends the chain with its
 * reason; otherwise the cleaned text comes back. The helpers judge the cleaned text or the amount
 * of speech under it, and the filter keeps no state between utterances.
 */
#include "pipeline/recognition/TranscriptFilter.h"

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/ForeignScript.h"
#include "language/Languages.h"
#include "pipeline/recognition/WhisperDialogue.h"
#include "pipeline/recognition/WhisperNoise.h"

namespace cantavo {

namespace {

// True when a scalar of the text is a letter, a mark or a number.
bool hasLetterOrDigit(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        found = found || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    });
    return found;
}

bool enoughSpeechUnderAStockPhrase(TranscriptFilter::Speech speech) {
    // Both limits count: 12 speech windows are enough among 36 windows (0.33 × 36 = 11.88) but not
    // among 37 (12.21).
    return speech.speechWindows >= TranscriptFilter::kStockPhraseSpeechWindows &&
           speech.speechWindows >= TranscriptFilter::kStockPhraseSpeechShare * std::max(speech.windows, 1);
}

}  // namespace

TranscriptFilter::Result TranscriptFilter::pass(const std::string& text, Speech speech) const {
    if (!isSupportedScript(text)) {
        log_.notice("Utterance skipped: transcript is not English or Korean");
        return Skipped{"other script"};
    }
    const std::string withoutForeignScript = ForeignScript::strip(text);
    const std::string withoutDialogue = WhisperDialogue::clean(withoutForeignScript);
    if (withoutDialogue != withoutForeignScript) {
        log_.notice(std::string("Dialogue dashes removed") +
                    (WhisperDialogue::droppedQuestion(withoutForeignScript) ? ", with a made-up question" : ""));
    }
    const std::string cleaned = WhisperNoise::strip(withoutDialogue);
    if (cleaned != withoutForeignScript) {
        log_.notice("Recognizer noise dropped");
        log_.debug("[noise] " + withoutForeignScript);
    }
    // Must come after all the stripping, since a text may consist wholly of what those steps
    // remove.
    if (cleaned.empty()) {
        log_.notice("Utterance skipped: only foreign-script letters or recognizer noise");
        return Skipped{"noise"};
    }
    // Searches the cleaned text, so a stock phrase is still recognized once the noise or dashes
    // around it are gone.
    if (WhisperNoise::stockPhrase().search(cleaned) && !enoughSpeechUnderAStockPhrase(speech)) {
        log_.notice("Utterance skipped: \"" + cleaned + "\" over too little speech (" +
                    std::to_string(speech.speechWindows) + " of " + std::to_string(speech.windows) + " windows)");
        return Skipped{"stock phrase"};
    }
    if (!hasLetterOrDigit(cleaned)) {
        log_.notice("Utterance skipped: no letters or digits");
        return Skipped{"no letters"};
    }
    if (isTongues(cleaned)) {
        log_.notice("Utterance skipped: speaking in tongues (" + std::to_string(text::graphemeCount(cleaned)) +
                    " chars)");
        log_.debug("[dropped] " + cleaned);
        return Skipped{"tongues"};
    }
    return Passed{cleaned};
}

bool TranscriptFilter::isTongues(std::string_view text) {
    int korean = 0;
    int flowing = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(' ', from);
        if (to == std::string_view::npos) to = text.size();
        const std::string_view word = text.substr(from, to - from);
        // After the last word this is one past the text's size, which ends the loop; doubled
        // spaces give empty words, skipped below.
        from = to + 1;
        if (word.empty()) continue;
        const std::vector<std::string_view> letters = text::graphemes(word);
        // UTF-8 bytes sort in code point order, so comparing the strings tests whether the word
        // starts with a precomposed Hangul syllable (U+AC00 to U+D7A3). Words that start
        // otherwise, even with a quotation mark, are not counted.
        if (letters.empty() || letters.front() < std::string_view("\uAC00") ||
            letters.front() > std::string_view("\uD7A3")) {
            continue;
        }
        ++korean;
        UChar32 first = 0;
        // A Hangul syllable takes three bytes in UTF-8, so four bytes always hold the whole first
        // one; only the scalar at offset 0 is kept.
        codepoints::forEach(word.substr(0, 4), [&](UChar32 c, std::size_t start, std::size_t) {
            if (start == 0) first = c;
        });
        if (first >= 0xB77C && first <= 0xB9C7) ++flowing;
    }
    // The fixed minimum protects short texts and the share protects long ones: 8 such words
    // suffice among 30 Korean words, but among 45 it takes 9.
    return flowing >= 8 && flowing >= 0.2 * korean;
}

}  // namespace cantavo
