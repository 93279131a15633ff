#pragma once
#include <optional>
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

// The kind of audio input of a session.
enum class InputMode { microphone, youtube, mediaFile };

std::string_view rawValue(InputMode mode);  // "microphone", "youtube", "mediaFile"
template <>
std::optional<InputMode> fromRaw<InputMode>(std::string_view raw);

}  // namespace cantavo
