#pragma once
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

// The operator's translation tier.
enum class TranslationEngine {
    standard,         // T1
    advanced,         // T2
    highPerformance,  // T3
};

std::string_view rawValue(TranslationEngine e);  // "standard", "advanced", "highPerformance"
template <>
std::optional<TranslationEngine> fromRaw<TranslationEngine>(std::string_view raw);

}  // namespace cantavo
