#include "engines/TranslationEngine.h"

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
    return fromRawAmong(raw, {TranslationEngine::standard, TranslationEngine::advanced, TranslationEngine::highPerformance});
}

}  // namespace cantavo
