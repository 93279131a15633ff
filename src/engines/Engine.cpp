/*
 * Gives each engine its fixed raw name and spoken name, and builds the status texts from the
 * spoken name. fromRaw finds an engine by comparing raw names from rawValue, so the names are
 * written in one place only.
 */
#include "engines/Engine.h"

#include <cmath>

namespace cantavo {

std::string_view rawValue(Engine engine) {
    switch (engine) {
        case Engine::speech: return "speech";
        case Engine::whisperSpeech: return "whisperSpeech";
        case Engine::translation: return "translation";
        case Engine::advancedTranslation: return "advancedTranslation";
        case Engine::highPerformanceTranslation: return "highPerformanceTranslation";
        case Engine::voiceDetection: return "voiceDetection";
        case Engine::speakerSeparation: return "speakerSeparation";
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return "";
}

template <>
std::optional<Engine> fromRaw<Engine>(std::string_view raw) {
    // The match is exact, case included. An engine left out of kAllEngines would not be found
    // here.
    for (Engine e : kAllEngines) {
        if (rawValue(e) == raw) return e;
    }
    return std::nullopt;
}

std::string_view spokenName(Engine engine) {
    switch (engine) {
        case Engine::speech: return "speech recognition engine";
        case Engine::whisperSpeech: return "enhanced speech recognition engine";
        case Engine::translation: return "translation engine";
        case Engine::advancedTranslation: return "advanced translation engine";
        case Engine::highPerformanceTranslation: return "high performance translation engine";
        case Engine::voiceDetection: return "voice detection engine";
        case Engine::speakerSeparation: return "speaker separation engine";
    }
    return "";
}

std::string loadingStatus(Engine engine) { return "Loading the " + std::string(spokenName(engine)) + "\u2026"; }

std::string downloadingStatus(Engine engine, double fraction) {
    // 0.125 gives 12.5 and shows as 13%; 1.2 is capped and shows as 100%.
    long percent = 0;
    // A fraction that is not a number shows as 0, like one below 0.
    if (fraction > 0) percent = std::lround(std::min(fraction, 1.0) * 100);
    return "Downloading the " + std::string(spokenName(engine)) + "\u2026 " + std::to_string(percent) + "%";
}

}  // namespace cantavo
