/*
 * Runs CLD2 once over a text and turns its summary of up to three languages into a filtered,
 * sorted list. An unusable text or an unreliable verdict ends in an empty list before any language
 * is looked at.
 */
#include "platform/text/LanguageGuess.h"

#include <algorithm>
#include <climits>
#include <cstdio>  // CLD2's header uses FILE without including it

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

namespace cantavo::LanguageGuess {

std::vector<LanguageHypothesis> hypotheses(std::string_view text, std::span<const std::string_view> allowed,
                                           std::size_t maximum) {
    std::vector<LanguageHypothesis> out;
    // CLD2 takes the length as an int, so a longer text is turned away before the cast below.
    if (text.empty() || maximum == 0 || text.size() > static_cast<std::size_t>(INT_MAX)) return out;

    CLD2::Language languages[3];
    int percents[3];
    double scores[3];
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()), /*is_plain_text=*/true, &hints,
                                            /*flags=*/0, languages, percents, scores, /*resultchunkvector=*/nullptr,
                                            &textBytes, &reliable, &validPrefix);
    // CLD2 reports how many leading bytes are valid UTF-8; anything short of the full length means
    // a bad byte, and the guess is dropped.
    if (!reliable || validPrefix != static_cast<int>(text.size())) return out;

    for (int i = 0; i < 3 && out.size() < maximum; ++i) {
        // CLD2 fills unused places with the unknown language, which must not reach the caller.
        if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0) continue;
        const std::string_view code = CLD2::LanguageCode(languages[i]);
        if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) continue;
        // Shares aren't scaled up after filtering: with 60 percent English and 30 percent Korean
        // but only "ko" allowed, the result is "ko" at 0.3.
        out.push_back({std::string(code), percents[i] / 100.0});
    }
    // The stable sort leaves languages with equal shares in CLD2's order.
    std::stable_sort(out.begin(), out.end(), [](const LanguageHypothesis& a, const LanguageHypothesis& b) {
        return a.probability > b.probability;
    });
    return out;
}

}  // namespace cantavo::LanguageGuess
