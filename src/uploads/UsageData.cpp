#include "uploads/UsageData.h"

#include <cmath>

#include "core/Percentile.h"

namespace cantavo {

void UsageData::SessionMetrics::translated(int milliseconds, const std::vector<std::string>& retries, Date at) {
    translationMs.push_back(milliseconds);
    translationTimed.push_back({at, milliseconds});
    if (!retries.empty()) retried += 1;
}

void UsageData::SessionMetrics::captionShown(const Uuid& id, double wall) {
    auto found = pendingLines.find(id);
    if (found == pendingLines.end()) return;
    const PendingLine line = found->second;
    pendingLines.erase(found);
    if (line.start > line.end) return;
    const double length = line.end - line.start;
    // Recognition began when the utterance ended.
    const double ended = line.lineWall - line.recognitionMs / 1000.0;
    const auto lag = static_cast<long long>(std::llround((wall - (ended - length / 2)) * 1000));
    const auto startLag = static_cast<long long>(std::llround((wall - (ended - length)) * 1000));
    if (lag < 0 || startLag < 0) return;
    captionLagMs.push_back(static_cast<int>(lag));
    captionStartLagMs.push_back(static_cast<int>(startLag));
}

void UsageData::SessionMetrics::dropPendingLine(const Uuid& id) { pendingLines.erase(id); }

std::optional<int> UsageData::SessionMetrics::percentile(const std::vector<int>& values, double p) {
    return nearestRankPercentile(values, p);
}

std::string UsageData::speechLabel(SpeechEngine engine, bool onGPU) {
    if (engine == SpeechEngine::standard) return "standard";
    return onGPU ? "whisper-gpu" : "whisper";
}

}  // namespace cantavo
