/*
 * Turns the speech recogniser choice into its raw text and back; a value outside the enum's cases
 * gives empty text.
 */
#include "engines/SpeechEngine.h"

namespace cantavo {

std::string_view rawValue(SpeechEngine engine) {
    switch (engine) {
        case SpeechEngine::standard: return "standard";
        case SpeechEngine::whisper: return "whisper";
    }
    return "";
}

template <>
std::optional<SpeechEngine> fromRaw<SpeechEngine>(std::string_view raw) {
    return fromRawAmong(raw, {SpeechEngine::standard, SpeechEngine::whisper});
}

}  // namespace cantavo
