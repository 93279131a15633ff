/*
 * Decides whether a committed line goes out at once or waits to be joined to the next one. A
 * commit first joins the held line to the new text and judges the result as a whole, so a line can
 * grow and stay held through several commits. Between commits, advance ends the wait by elapsed
 * audio. The methods leave the hold time at zero whenever no line is held.
 */
#include "pipeline/recognition/FragmentMerger.h"

#include <initializer_list>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/Languages.h"

namespace cantavo {
namespace {

// Up to four leading words, a verb of speaking, an optional "to" and listener, an optional "was"
// phrase, an optional final comma, colon or full stop.
const Regex& reportingLeadIn() {
    // The whole line has to match: "he said to them:" does, "he said that we must go" does not, as
    // too many words follow the verb.
    static const Regex pattern(
        "(?i)^(?:[A-Za-z']+\\s+){0,4}?(?:said|says|asked|asks|replied|answered|cried)(?:\\s+(?:to\\s+)?[A-Za-z']+)?"
        "(?:\\s+was\\s+[A-Za-z']+)?\\s*[,:.]?$");
    return pattern;
}

bool lastCharacterIsOneOf(std::string_view text, std::initializer_list<std::string_view> endings) {
    const auto characters = text::graphemes(text);
    if (characters.empty()) return false;
    for (std::string_view ending : endings) {
        if (characters.back() == ending) return true;
    }
    return false;
}

// Without the quotes, closing parentheses and spaces around it.
std::string_view trimQuotes(std::string_view text) {
    return codepoints::trimmedWhere(
        text, [](UChar32 c) { return c == '"' || c == '\'' || c == 0x201D || c == 0x2019 || c == ')' || c == ' '; });
}

}  // namespace

bool FragmentMerger::isFragment(std::string_view text) const {
    if (text.empty()) return false;
    if (contentLength(text) < static_cast<std::size_t>(minLength) &&
        !lastCharacterIsOneOf(text, {".", "?", "!", "\u3002", "\uFF1F", "\uFF01"})) {
        return true;
    }
    if (reportingLeadIn().search(text)) return true;
    return holdsUnfinishedEnglish && isUnfinishedEnglish(text);
}

bool FragmentMerger::isUnfinishedEnglish(std::string_view text) const {
    // Trimming first lets a full stop inside a closing quote count as the end of the sentence.
    const std::string_view core = trimQuotes(text);
    if (core.empty() || text::graphemeCount(core) >= static_cast<std::size_t>(maxUnfinishedLength)) return false;
    if (lastCharacterIsOneOf(core, {".", "?", "!", "\u2026"})) return false;
    bool letter = false;
    bool hangul = false;
    codepoints::forEach(core, [&](UChar32 c, std::size_t, std::size_t) {
        letter = letter || codepoints::isAsciiLetter(c);
        hangul = hangul || codepoints::isHangulSyllable(c);
    });
    return letter && !hangul;
}

std::optional<std::string> FragmentMerger::commit(const std::string& text) {
    std::string candidate = text;
    std::int64_t carried = 0;
    if (pending) {
        candidate = *pending + " " + text;
        carried = heldSamples;
    }
    // Cleared before the test, so a line let through leaves nothing held and a plain fragment held
    // again starts its wait from zero.
    pending.reset();
    heldSamples = 0;
    if (isFragment(candidate)) {
        pending = std::move(candidate);
        // With unfinished English held, the hold time runs from the first piece.
        if (holdsUnfinishedEnglish) heldSamples = carried;
        return std::nullopt;
    }
    return candidate;
}

std::optional<std::string> FragmentMerger::advance(std::int64_t samples, bool speechInProgress) {
    if (!pending) return std::nullopt;
    heldSamples += samples;
    if (heldSamples < maxHoldSamples) return std::nullopt;
    // Speech in progress may bring the rest of the line, so it extends the wait: without limit in
    // plain mode, up to maxUnfinishedHoldSamples when unfinished English is held.
    if (speechInProgress && (!holdsUnfinishedEnglish || heldSamples < maxUnfinishedHoldSamples)) return std::nullopt;
    return takePending();
}

std::string FragmentMerger::display(std::string_view partial) const {
    if (!pending) return std::string(partial);
    if (partial.empty()) return *pending;
    return *pending + " " + std::string(partial);
}

std::optional<std::string> FragmentMerger::takePending() {
    std::optional<std::string> line = std::move(pending);
    // A moved-from optional still counts as holding a value, so it has to be reset.
    pending.reset();
    heldSamples = 0;
    return line;
}

}  // namespace cantavo
