/*
 * Builds the line from two optional durations and the recent tier codes. make() formats whichever
 * durations are known, then has mostUsed() find the dominant tier among the newest codes and
 * compares it with the chosen one. Nothing is kept between calls.
 */
#include "session/TimingsLine.h"

#include <algorithm>
#include <cstdio>

namespace cantavo {
namespace {

// A code that equals none of the three names gives none, and mostUsed() then leaves it out of the
// count.
std::optional<TranslationEngine> tierOf(const std::string& code) {
    for (auto tier : {TranslationEngine::standard, TranslationEngine::advanced, TranslationEngine::highPerformance}) {
        if (code == engineName(tier)) return tier;
    }
    return std::nullopt;
}

std::string seconds(int ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f s", ms / 1000.0);
    return buffer;
}

}  // namespace

std::optional<TranslationEngine> TimingsLine::mostUsed(std::span<const std::string> codes) {
    std::vector<TranslationEngine> tiers;
    for (const auto& code : codes) {
        if (auto tier = tierOf(code)) tiers.push_back(*tier);
    }
    std::optional<TranslationEngine> best;
    long bestCount = 0;
    // Walks from the newest, and only a strictly higher count replaces the best, so a tie stays
    // with the tier named last: for A, B, B, A the walk starts with A at 2, and B's 2 does not
    // displace it.
    for (auto it = tiers.rbegin(); it != tiers.rend(); ++it) {
        const long count = std::count(tiers.begin(), tiers.end(), *it);
        if (count > bestCount) {
            best = *it;
            bestCount = count;
        }
    }
    return best;
}

std::optional<TimingsLine> TimingsLine::make(std::optional<int> recognitionMs, std::optional<int> translationMs,
                                             const std::vector<std::string>& recentEngines, TranslationEngine chosen,
                                             const EngineSetState& state) {
    std::vector<std::string> parts;
    if (recognitionMs) parts.push_back("Transcription " + seconds(*recognitionMs));
    if (translationMs) parts.push_back("Translation " + seconds(*translationMs));
    if (parts.empty()) return std::nullopt;

    TimingsLine line;
    for (const auto& part : parts) line.text += (line.text.empty() ? "" : " · ") + part;

    // Only the newest five codes count. An empty list gives an empty span, so no tier and a line
    // without an engine note.
    const std::size_t last = std::min<std::size_t>(recentEngines.size(), 5);
    const auto used = mostUsed(std::span(recentEngines).last(last));
    if (!used) return line;
    if (*used == chosen) {
        line.engine = "(" + std::string(label(chosen)) + ")";
        return line;
    }
    using K = EngineSetState::Kind;
    // These two kinds read as "loading", every other kind as "unavailable".
    const bool loading = state.kind == K::notNeeded || state.kind == K::loading;
    line.engine = "(" + std::string(label(*used)) + " — " + std::string(label(chosen)) +
                  (loading ? " loading" : " unavailable") + ")";
    line.engineWarns = true;
    return line;
}

}  // namespace cantavo
