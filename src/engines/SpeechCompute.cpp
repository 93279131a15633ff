#include "engines/SpeechCompute.h"

#include <mutex>

#include "core/Regex.h"
#include "core/Settings.h"
#include "platform/system/MachineFacts.h"

namespace cantavo {
namespace {
std::mutex gLock;
std::optional<bool> gForced;
std::optional<bool> gLoadedOnGPU;
}  // namespace

std::optional<bool> SpeechCompute::forced() {
    std::lock_guard guard(gLock);
    return gForced;
}

void SpeechCompute::setForced(std::optional<bool> value) {
    std::lock_guard guard(gLock);
    gForced = value;
}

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

bool SpeechCompute::onGPU(const Settings& defaults) {
    if (auto value = forced()) return *value;
    // Only a Boolean counts; a number or a text under the key is as good as none.
    auto stored = defaults.jsonText("speechOnGPU");
    if (stored == "true") return true;
    if (stored == "false") return false;
    return defaultOnGPU();
}

std::optional<bool> SpeechCompute::loadedOnGPU() {
    std::lock_guard guard(gLock);
    return gLoadedOnGPU;
}

void SpeechCompute::setLoadedOnGPU(bool value) {
    std::lock_guard guard(gLock);
    gLoadedOnGPU = value;
}

}  // namespace cantavo
