/*
 * Builds a short status line by joining the name of a translation tier to a phrase for its load
 * state.
 */
#include "pipeline/translation/TranslationEngineLines.h"

namespace cantavo {

std::string TranslationEngineLines::waiting(TranslationEngine engine, const EngineSetState& state) {
    std::string label;
    switch (engine) {
        case TranslationEngine::standard: label = "Standard"; break;
        case TranslationEngine::advanced: label = "Advanced"; break;
        case TranslationEngine::highPerformance: label = "High performance"; break;
    }
    switch (state.kind) {
        case EngineSetState::Kind::notNeeded:
        case EngineSetState::Kind::loading:
        case EngineSetState::Kind::ready: return label + " still loading";
        case EngineSetState::Kind::waitingForInternet: return label + " waiting for the internet";
        case EngineSetState::Kind::failed: return label + " unavailable";
    }
    // Reached only when the kind is none of the listed values; the label then stands alone, empty
    // if the engine matched no case either.
    return label;
}

}  // namespace cantavo
