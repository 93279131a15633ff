#pragma once
#include <string_view>
#include <vector>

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
// The tier's name in captions and logs: "T1", "T2", "T3".
std::string_view engineName(TranslationEngine e);
// The tier as the operator reads it: "Standard", "Advanced", "High performance".
std::string_view label(TranslationEngine e);

class Settings;

// Memory a tier needs, in whole GB of physical memory: 0, 16 and 48.
int memoryNeedGB(TranslationEngine e);
// The highest tier not above `atMost` that a machine with `memoryGB` can run (standard always runs).
TranslationEngine bestEngine(TranslationEngine atMost, int memoryGB);
// The tier a launch starts with: the saved "translationEngine" lowered to what the memory allows;
// without it the older "useHighPerformance"; without either, advanced above 15 GB, else standard.
TranslationEngine savedEngine(const Settings& settings, int memoryGB);
// The tiers whose memory need `memoryGB` meets, lowest first.
std::vector<TranslationEngine> availableEngines(int memoryGB);

}  // namespace cantavo
