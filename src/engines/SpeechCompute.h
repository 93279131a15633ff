#pragma once
#include <optional>
#include <string_view>

namespace cantavo {

class Settings;

// Whether the enhanced speech engine's models run on the GPU instead of the Neural Engine.
class SpeechCompute {
public:
    // True on a first-generation chip (Apple M1, M1 Pro, M1 Max, M1 Ultra); computed once.
    static bool defaultOnGPU();
    // The test behind defaultOnGPU: "^Apple M1(?: (?:Pro|Max|Ultra))?$" over the whole name.
    static bool prefersGPU(std::string_view chipName);

    // `chosen` when the caller chose (the replay's --speech-gpu); else the settings value
    // "speechOnGPU" when it is a Boolean; else defaultOnGPU().
    static bool onGPU(const Settings& defaults, std::optional<bool> chosen);
};

}  // namespace cantavo
