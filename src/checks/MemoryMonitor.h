#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Time.h"

namespace cantavo {

// This computer's conditions over a session: on battery or in low power mode at some time, and the
// worst thermal state (0 nominal to 3 critical).
struct MacConditions {
    bool onBattery = false;
    bool lowPower = false;
    int thermal = 0;
    bool operator==(const MacConditions&) const = default;
};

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

    // None without samples.
    static std::optional<Summary> summary(const std::vector<Sample>& samples, Pressure worstPressure,
                                          std::uint64_t physicalMemory);
    // None for a session shorter than 40 minutes.
    static std::optional<Pace> pace(Date started, Date ended, const std::vector<Timed>& translations,
                                    const std::vector<Timed>& recognitions);
};

}  // namespace cantavo
