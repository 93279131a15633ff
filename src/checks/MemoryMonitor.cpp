#include "checks/MemoryMonitor.h"

#include <algorithm>
#include <cmath>

#include "core/Percentile.h"

namespace cantavo {
namespace {

double gibibytes(std::uint64_t bytes) { return std::round(static_cast<double>(bytes) / 1073741824.0 * 10) / 10; }

constexpr Seconds kPaceWindow{900};
constexpr Seconds kShortestPacedSession{2400};

}  // namespace

std::optional<MemoryMonitor::Summary> MemoryMonitor::summary(const std::vector<Sample>& samples, Pressure worstPressure,
                                                             std::uint64_t physicalMemory) {
    if (samples.empty()) return std::nullopt;
    const Sample& base = samples.size() >= 2 ? samples[1] : samples[0];
    std::uint64_t peak = 0;
    std::uint64_t swap = 0;
    Pressure worst = worstPressure;
    for (const auto& s : samples) {
        peak = std::max(peak, s.footprint);
        swap = std::max(swap, s.swapUsed);
        worst = std::max(worst, s.pressure);
    }
    Summary out;
    out.loadedGB = gibibytes(base.footprint);
    out.peakGB = gibibytes(peak);
    out.endGB = gibibytes(samples.back().footprint);
    out.peakPercent =
        physicalMemory == 0
            ? 0
            : static_cast<int>(std::round(static_cast<double>(peak) / static_cast<double>(physicalMemory) * 100));
    out.worstPressure = worst;
    out.swapGB = gibibytes(swap);
    return out;
}

std::optional<MemoryMonitor::Pace> MemoryMonitor::pace(Date started, Date ended, const std::vector<Timed>& translations,
                                                       const std::vector<Timed>& recognitions) {
    if (ended - started < kShortestPacedSession) return std::nullopt;
    const Date firstEnd = started + std::chrono::duration_cast<Date::duration>(kPaceWindow);
    const Date lastStart = ended - std::chrono::duration_cast<Date::duration>(kPaceWindow);
    auto median = [](const std::vector<Timed>& timed, auto inWindow) {
        std::vector<int> ms;
        for (const auto& t : timed) {
            if (inWindow(t.time)) ms.push_back(t.ms);
        }
        return nearestRankPercentile(std::move(ms), 0.5);
    };
    auto first = [&](Date t) { return t < firstEnd; };
    auto last = [&](Date t) { return t >= lastStart; };
    return Pace{median(translations, first), median(translations, last), median(recognitions, first),
                median(recognitions, last)};
}

}  // namespace cantavo
