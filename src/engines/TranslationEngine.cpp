/*
 * Names the translation tiers, gives each its memory need and picks one the machine can hold.
 * savedEngine reads the settings and passes the choice through bestEngine, which steps down until
 * the memory suffices; availableEngines lists the tiers that fit. Both rely on memoryNeedGB, so a
 * need changed there moves choice and list together.
 */
#include "engines/TranslationEngine.h"

#include "core/Settings.h"

namespace cantavo {

std::string_view rawValue(TranslationEngine e) {
    switch (e) {
        case TranslationEngine::standard: return "standard";
        case TranslationEngine::advanced: return "advanced";
        case TranslationEngine::highPerformance: return "highPerformance";
    }
    return "standard";
}

template <>
std::optional<TranslationEngine> fromRaw<TranslationEngine>(std::string_view raw) {
    return fromRawAmong(raw,
                        {TranslationEngine::standard, TranslationEngine::advanced, TranslationEngine::highPerformance});
}

std::string_view engineName(TranslationEngine e) {
    switch (e) {
        case TranslationEngine::standard: return "T1";
        case TranslationEngine::advanced: return "T2";
        case TranslationEngine::highPerformance: return "T3";
    }
    return "T1";
}

std::string_view label(TranslationEngine e) {
    switch (e) {
        case TranslationEngine::standard: return "Standard";
        case TranslationEngine::advanced: return "Advanced";
        case TranslationEngine::highPerformance: return "High performance";
    }
    return "Standard";
}

int memoryNeedGB(TranslationEngine e) {
    switch (e) {
        case TranslationEngine::standard: return 0;
        case TranslationEngine::advanced: return 16;
        case TranslationEngine::highPerformance: return 48;
    }
    return 0;
}

// Treats the choice as a ceiling: high performance with 32 GB gives advanced, and with 8 GB
// standard, which is returned without a memory test.
TranslationEngine bestEngine(TranslationEngine atMost, int memoryGB) {
    if (atMost == TranslationEngine::highPerformance && memoryGB >= memoryNeedGB(TranslationEngine::highPerformance)) {
        return TranslationEngine::highPerformance;
    }
    if (atMost != TranslationEngine::standard && memoryGB >= memoryNeedGB(TranslationEngine::advanced)) {
        return TranslationEngine::advanced;
    }
    return TranslationEngine::standard;
}

TranslationEngine savedEngine(const Settings& settings, int memoryGB) {
    if (auto raw = settings.string("translationEngine")) {
        // Text that names no tier falls through to the Boolean below, just as a missing setting
        // does.
        if (auto saved = fromRaw<TranslationEngine>(*raw)) return bestEngine(*saved, memoryGB);
    }
    if (settings.boolValue("useHighPerformance").value_or(false)) {
        return bestEngine(TranslationEngine::highPerformance, memoryGB);
    }
    // Without a saved choice the ceiling is advanced, so even a 64 GB machine does not get high
    // performance unasked.
    return bestEngine(TranslationEngine::advanced, memoryGB);
}

std::vector<TranslationEngine> availableEngines(int memoryGB) {
    std::vector<TranslationEngine> tiers;
    // The order here, lowest need first, is the order of the result.
    for (auto e : {TranslationEngine::standard, TranslationEngine::advanced, TranslationEngine::highPerformance}) {
        if (memoryGB >= memoryNeedGB(e)) tiers.push_back(e);
    }
    return tiers;
}

}  // namespace cantavo
