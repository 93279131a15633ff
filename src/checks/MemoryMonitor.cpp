/*
 * Samples the process's memory and the system's pressure, then reduces a session's samples to a
 * summary and its timed steps to a pace, which logLine joins into one line. Only sample reads the
 * system; the other functions work on what they are handed. Nothing is kept between calls: the
 * caller holds the samples and must pass them in time order, since summary picks the loaded and
 * end figures by position.
 */
#include "checks/MemoryMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Percentile.h"
#include "platform/system/MemoryFiles.h"

namespace cantavo {
namespace {

// Divides by 2^30 and rounds to a tenth: 6,700,000,000 bytes are about 6.24 GiB and give 6.2.
double gibibytes(std::uint64_t bytes) { return std::round(static_cast<double>(bytes) / 1073741824.0 * 10) / 10; }

constexpr Seconds kPaceWindow{900};
// At 2400 s the two 900 s windows lie at least 600 s apart, so no entry counts in both.
constexpr Seconds kShortestPacedSession{2400};

// Stall averages (percent of the last 10 s) and available shares of memory that mark pressure.
constexpr double kStalledShare = 10.0;
constexpr double kCriticalAvailable = 0.05;
constexpr double kWarningAvailable = 0.10;

// Large enough for /proc/self/status, /proc/meminfo and /proc/pressure/memory whole.
constexpr std::size_t kFileBuffer = 8192;

// The view points into the caller's buffer and is valid only as long as that buffer is unchanged.
// None means the read failed; an empty file gives an empty view.
std::optional<std::string_view> readText(const char* path, char (&buffer)[kFileBuffer]) {
    long n = procfs::readInto(path, buffer);
    if (n < 0) return std::nullopt;
    return std::string_view(buffer, static_cast<std::size_t>(n));
}

std::string gigabytesText(double gb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", gb);
    return text;
}

std::string msText(const std::optional<int>& ms) { return ms ? std::to_string(*ms) + " ms" : "none"; }

}  // namespace

std::string_view MemoryMonitor::pressureName(Pressure pressure) {
    switch (pressure) {
        case Pressure::normal: return "normal";
        case Pressure::warning: return "warning";
        case Pressure::critical: return "critical";
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return "normal";
}

MemoryMonitor::Pressure MemoryMonitor::pressureOf(std::optional<std::string_view> pressure, std::string_view meminfo) {
    if (pressure) {
        // Text without readable averages falls through to the available share, just as absent text
        // does.
        if (auto averages = procfs::pressureAverages(*pressure)) {
            // Full stalls are tested first: with fullAvg10 at 12 and someAvg10 at 30, the other
            // order would stop at a warning.
            if (averages->fullAvg10 >= kStalledShare) return Pressure::critical;
            if (averages->someAvg10 >= kStalledShare) return Pressure::warning;
            return Pressure::normal;
        }
    }
    auto memory = procfs::memoryAvailability(meminfo);
    if (!memory) return Pressure::normal;
    const double share = static_cast<double>(memory->availableBytes) / static_cast<double>(memory->totalBytes);
    // Both limits are exclusive. With 1.2 GiB of 16 available the share is 0.075, which passes the
    // critical test and gives a warning.
    if (share < kCriticalAvailable) return Pressure::critical;
    if (share < kWarningAvailable) return Pressure::warning;
    return Pressure::normal;
}

MemoryMonitor::Sample MemoryMonitor::sampleOf(Date now, const Readings& readings) {
    return Sample{now, procfs::footprintBytes(readings.status).value_or(0), readings.swapUsed,
                  pressureOf(readings.pressure, readings.meminfo)};
}

MemoryMonitor::Sample MemoryMonitor::sample(Date now) {
    // One buffer for each file, because the views in readings stay in use until sampleOf returns;
    // a shared buffer would overwrite the status text with the next file.
    char status[kFileBuffer];
    char pressure[kFileBuffer];
    char meminfo[kFileBuffer];
    Readings readings;
    readings.status = readText("/proc/self/status", status).value_or(std::string_view());
    // Absent, or EOPNOTSUPP where accounting is off (psi=0): the available share stands in.
    readings.pressure = readText("/proc/pressure/memory", pressure);
    readings.meminfo = readText("/proc/meminfo", meminfo).value_or(std::string_view());
    readings.swapUsed = procfs::swapUsedBytes();
    return sampleOf(now, readings);
}

std::string MemoryMonitor::logLine(const Summary& summary, const std::optional<Pace>& pace) {
    std::string line = "Memory: loaded " + gigabytesText(summary.loadedGB) + ", peak " + gigabytesText(summary.peakGB) +
                       " (" + std::to_string(summary.peakPercent) + "%), end " + gigabytesText(summary.endGB) +
                       ", pressure " + std::string(pressureName(summary.worstPressure)) + ", swap " +
                       gigabytesText(summary.swapGB);
    if (pace) {
        line += "; translation first 15 min " + msText(pace->translationFirstMs) + ", last 15 min " +
                msText(pace->translationLastMs) + "; recognition first 15 min " + msText(pace->recognitionFirstMs) +
                ", last 15 min " + msText(pace->recognitionLastMs);
    }
    return line;
}

std::optional<MemoryMonitor::Summary> MemoryMonitor::summary(const std::vector<Sample>& samples, Pressure worstPressure,
                                                             std::uint64_t physicalMemory) {
    if (samples.empty()) return std::nullopt;
    const Sample& base = samples.size() >= 2 ? samples[1] : samples[0];
    std::uint64_t peak = 0;
    std::uint64_t swap = 0;
    // Starts at the caller's level, so pressure that came and went between two samples still
    // counts; the samples can only raise it.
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
    // Taken from the peak in bytes, not the rounded size: 8 GiB of 32 gives 25. A memory size of 0
    // gives 0 instead of a division by zero.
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
    // Each window is bounded on one side only: an entry stamped before started counts in the
    // first, one stamped after ended in the last.
    auto first = [&](Date t) { return t < firstEnd; };
    auto last = [&](Date t) { return t >= lastStart; };
    return Pace{median(translations, first), median(translations, last), median(recognitions, first),
                median(recognitions, last)};
}

}  // namespace cantavo
