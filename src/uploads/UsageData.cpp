#include "uploads/UsageData.h"

#include "core/Percentile.h"

namespace cantavo {

std::optional<int> UsageData::SessionMetrics::percentile(const std::vector<int>& values, double p) {
    return nearestRankPercentile(values, p);
}

std::string UsageData::speechLabel(SpeechEngine engine, bool onGPU) {
    if (engine == SpeechEngine::standard) return "standard";
    return onGPU ? "whisper-gpu" : "whisper";
}

}  // namespace cantavo
