#include "engines/SpeechCompute.h"

#include "core/Regex.h"
#include "core/Settings.h"
#include "platform/system/MachineFacts.h"

namespace cantavo {

bool SpeechCompute::prefersGPU(std::string_view chipName) {
    static const Regex pattern("^Apple M1(?: (?:Pro|Max|Ultra))?$");
    return pattern.search(chipName);
}

bool SpeechCompute::defaultOnGPU() {
    static const bool value = [] {
        std::string chip = MachineFacts::read().chipName;
        return prefersGPU(chip.empty() ? "Unknown chip" : chip);
    }();
    return value;
}

bool SpeechCompute::onGPU(const Settings& defaults, std::optional<bool> chosen) {
    if (chosen) return *chosen;
    // Only a Boolean counts; a number or a text under the key is as good as none.
    auto stored = defaults.jsonText("speechOnGPU");
    if (stored == "true") return true;
    if (stored == "false") return false;
    return defaultOnGPU();
}

}  // namespace cantavo
