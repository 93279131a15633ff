#pragma once
// The line under the captions: how long recognition and translation take, and which translation
// tier made the recent captions, with a warning when that is not the tier the operator chose.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/EngineSetState.h"
#include "engines/TranslationEngine.h"

namespace cantavo {

struct TimingsLine {
    std::string text;                   // "Transcription 1.2 s · Translation 0.8 s"
    std::optional<std::string> engine;  // "(Advanced)"; none when the recent captions name no tier
    bool engineWarns = false;           // the recent captions came from another tier than the chosen one

    // None when neither median is known. `recentEngines` are tier codes, oldest first.
    static std::optional<TimingsLine> make(std::optional<int> recognitionMs, std::optional<int> translationMs,
                                           const std::vector<std::string>& recentEngines, TranslationEngine chosen,
                                           const EngineSetState& state);
    // The tier named most often by the codes ("T1", "T2", "T3"; others ignored); of tiers named
    // equally often, the one named last. None when no code names a tier.
    static std::optional<TranslationEngine> mostUsed(std::span<const std::string> codes);

    bool operator==(const TimingsLine&) const = default;
};

}  // namespace cantavo
