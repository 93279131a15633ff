#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

// The operator's choice of speech recogniser.
enum class SpeechEngine {
    standard,  // the Nemotron streaming recogniser
    whisper,   // the enhanced Whisper recogniser
};

inline constexpr std::array<SpeechEngine, 2> kAllSpeechEngines = {SpeechEngine::standard, SpeechEngine::whisper};

std::string_view rawValue(SpeechEngine engine);  // "standard", "whisper"
template <>
std::optional<SpeechEngine> fromRaw<SpeechEngine>(std::string_view raw);

}  // namespace cantavo
