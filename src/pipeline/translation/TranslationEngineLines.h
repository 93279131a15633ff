#pragma once
#include <string>

#include "engines/EngineSetState.h"
#include "engines/TranslationEngine.h"

namespace cantavo {

// Lines that tell where a translation tier stands.
struct TranslationEngineLines {
    // "Standard", "Advanced" or "High performance" followed by " still loading" (not needed,
    // loading, ready), " waiting for the internet" or " unavailable" (failed).
    static std::string waiting(TranslationEngine engine, const EngineSetState& state);
};

}  // namespace cantavo
