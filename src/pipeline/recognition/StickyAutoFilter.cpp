/*
 * Keeps a short history of line languages and uses it to decide whether a line is released at once
 * or held. Lines are held only while a language dominates, and the history does not change
 * meanwhile, so that ruling stands until the held lines are either dropped or released together.
 */
#include "pipeline/recognition/StickyAutoFilter.h"

#include <algorithm>

#include "core/CodePoints.h"

namespace cantavo {

StickyAutoFilter::Outcome StickyAutoFilter::process(const std::string& line) {
    const SourceLanguage language = detectSourceLanguage(line);
    const std::optional<SourceLanguage> ruling = dominant();
    Outcome outcome;
    if (!ruling || *ruling == language) {
        outcome.dropped = std::move(held);
        held.clear();
        record(language);
        outcome.lines.push_back(line);
        return outcome;
    }
    held.push_back(line);
    int sum = 0;
    for (const std::string& h : held) sum += weight(h);
    // Both limits must be met: two held lines of ten Hangul syllables each weigh 60 and pass,
    // while one such line reaches the weight of 30 but still waits.
    if (static_cast<int>(held.size()) < minSwitchLines || sum < minSwitchWeight) return outcome;
    outcome.lines = std::move(held);
    held.clear();
    // After six Korean lines, two released English ones leave four of six Korean, so neither
    // language dominates and the next line passes at once.
    for (std::size_t i = 0; i < outcome.lines.size(); ++i) record(language);
    return outcome;
}

std::optional<SourceLanguage> StickyAutoFilter::dominant() const {
    for (SourceLanguage language : {SourceLanguage::korean, SourceLanguage::english}) {
        if (std::count(recent.begin(), recent.end(), language) >= dominanceCount) return language;
    }
    return std::nullopt;
}

int StickyAutoFilter::weight(std::string_view text) {
    int sum = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) sum += 3;
        else if (codepoints::isAsciiLetter(c)) sum += 1;
    });
    return sum;
}

void StickyAutoFilter::record(SourceLanguage language) {
    recent.push_back(language);
    if (recent.size() > static_cast<std::size_t>(window)) {
        recent.erase(recent.begin(), recent.end() - window);
    }
}

}  // namespace cantavo
