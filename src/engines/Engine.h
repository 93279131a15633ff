#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

// Every model the engine loader can load. The raw value is the engine's name in log lines and
// picks its model repository in the checksum table.
enum class Engine {
    speech,                      // Nemotron streaming recognizer
    whisperSpeech,               // Whisper large-v3 turbo (enhanced speech)
    translation,                 // MADLAD-400 3B (T1)
    advancedTranslation,         // Gemma 4 E4B (T2)
    highPerformanceTranslation,  // Gemma 4 26B A4B (T3)
    voiceDetection,              // Silero voice detector
    speakerSeparation,           // Sortformer diarizer
};

inline constexpr std::array<Engine, 7> kAllEngines = {
    Engine::speech,
    Engine::whisperSpeech,
    Engine::translation,
    Engine::advancedTranslation,
    Engine::highPerformanceTranslation,
    Engine::voiceDetection,
    Engine::speakerSeparation,
};

std::string_view rawValue(Engine engine);
template <>
std::optional<Engine> fromRaw<Engine>(std::string_view raw);

// "speech recognition engine", "translation engine" ...
std::string_view spokenName(Engine engine);
// "Loading the <spoken name>…"
std::string loadingStatus(Engine engine);
// "Downloading the <spoken name>… <percent>%": the fraction, capped at 1, as a whole percent
// (halves away from zero); 0 for a fraction of 0 or below.
std::string downloadingStatus(Engine engine, double fraction);

}  // namespace cantavo
