/*
 * Converts an input mode to its stored text and back; a new mode needs adding to both the switch
 * and the list.
 */
#include "audio/InputMode.h"

namespace cantavo {

std::string_view rawValue(InputMode mode) {
    switch (mode) {
        case InputMode::microphone: return "microphone";
        case InputMode::youtube: return "youtube";
        case InputMode::mediaFile: return "mediaFile";
    }
    return "microphone";
}

template <>
std::optional<InputMode> fromRaw<InputMode>(std::string_view raw) {
    return fromRawAmong(raw, {InputMode::microphone, InputMode::youtube, InputMode::mediaFile});
}

}  // namespace cantavo
