#pragma once
#include <optional>
#include <string_view>

namespace cantavo {

class Settings;

// Whether the enhanced speech engine's models run on the GPU instead of the Neural Engine.
// Process-wide values, safe from any thread.
class SpeechCompute {
public:
    // Set by the replay's --speech-gpu before any engine loads; overrides everything when set.
    static std::optional<bool> forced();
    static void setForced(std::optional<bool> value);

    // True on a first-generation chip (Apple M1, M1 Pro, M1 Max, M1 Ultra); computed once.
    static bool defaultOnGPU();
    // The test behind defaultOnGPU: "^Apple M1(?: (?:Pro|Max|Ultra))?$" over the whole name.
    static bool prefersGPU(std::string_view chipName);

    // `forced` when set; else the settings value "speechOnGPU" when it is a Boolean; else
    // defaultOnGPU().
    static bool onGPU(const Settings& defaults);

    // The onGPU value of the last load attempt of the enhanced engine; none before the first.
    static std::optional<bool> loadedOnGPU();
    static void setLoadedOnGPU(bool value);
};

}  // namespace cantavo
