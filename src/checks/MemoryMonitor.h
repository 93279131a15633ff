#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <string>
#include <string_view>

#include "checks/MacConditions.h"
#include "core/Time.h"

namespace cantavo {

// The application's memory over a session: what a session's samples add up to, and how fast
// translation and recognition were at the start and at the end of a long session.
struct MemoryMonitor {
    enum class Pressure { normal = 0, warning = 1, critical = 2 };

    struct Sample {
        Date time;
        std::uint64_t footprint = 0;  // bytes of the process's physical footprint
        std::uint64_t swapUsed = 0;   // bytes of swap the system uses
        Pressure pressure = Pressure::normal;
        bool operator==(const Sample&) const = default;
    };

    // Sizes in GiB rounded to one decimal.
    struct Summary {
        double loadedGB = 0;  // the second sample (the first when there is only one)
        double peakGB = 0;
        double endGB = 0;
        int peakPercent = 0;  // of the physical memory
        Pressure worstPressure = Pressure::normal;
        double swapGB = 0;
        bool operator==(const Summary&) const = default;
    };

    // Median milliseconds of the first and of the last 15 minutes; none for a window without entries.
    struct Pace {
        std::optional<int> translationFirstMs;
        std::optional<int> translationLastMs;
        std::optional<int> recognitionFirstMs;
        std::optional<int> recognitionLastMs;
        bool operator==(const Pace&) const = default;
    };

    // One timed step of a session: when it ended and how long it took.
    struct Timed {
        Date time;
        int ms = 0;
        bool operator==(const Timed&) const = default;
    };

    // The name in the log line: "normal", "warning", "critical".
    static std::string_view pressureName(Pressure pressure);

    // This process and the system now: the footprint (RssAnon + RssShmem + VmSwap of
    // /proc/self/status, so model files mapped from disk are left out), the swap in use and the
    // memory pressure. A figure that cannot be read is 0 or normal. Allocates nothing.
    static Sample sample(Date now);

    // What a sample reads: the texts of /proc/self/status and /proc/meminfo, and of
    // /proc/pressure/memory (none where the kernel has no pressure accounting, or has it off).
    struct Readings {
        std::string_view status;
        std::optional<std::string_view> pressure;
        std::string_view meminfo;
        std::uint64_t swapUsed = 0;
    };
    static Sample sampleOf(Date now, const Readings& readings);
    // The stall averages of the last 10 s: all tasks stalled 10 % of the time or more is critical,
    // some tasks 10 % or more a warning. Without them, the available share of the memory: under
    // 5 % critical, under 10 % a warning.
    static Pressure pressureOf(std::optional<std::string_view> pressure, std::string_view meminfo);

    // None without samples.
    static std::optional<Summary> summary(const std::vector<Sample>& samples, Pressure worstPressure,
                                          std::uint64_t physicalMemory);
    // None for a session shorter than 40 minutes.
    static std::optional<Pace> pace(Date started, Date ended, const std::vector<Timed>& translations,
                                    const std::vector<Timed>& recognitions);
    // The session log's line: "Memory: loaded 6.2 GB, peak 7.9 GB (25%), end 7.4 GB, pressure
    // normal, swap 0.0 GB", with the pace after a "; " when there is one.
    static std::string logLine(const Summary& summary, const std::optional<Pace>& pace);
};

}  // namespace cantavo
