#pragma once
#include <optional>
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

// Why an utterance ended: a long pause ("silence"), a pause short enough for the utterance's
// length ("pause"), the hard cap on its length ("cap"), or the end of the run ("stop").
enum class CutRule { stop, silence, pause, cap };

std::string_view rawValue(CutRule rule);
template <>
std::optional<CutRule> fromRaw<CutRule>(std::string_view raw);

// The pause before a cut, in voice-detector windows, and the rule that made it.
struct CutPause {
    int silentWindows = 0;
    CutRule rule = CutRule::stop;
    bool operator==(const CutPause&) const = default;
};

}  // namespace cantavo
