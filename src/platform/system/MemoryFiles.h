#pragma once
// The kernel's memory figures: this process's footprint from /proc/self/status, the pressure
// stall averages of /proc/pressure/memory, the available memory of /proc/meminfo, and the swap in
// use. The readers allocate nothing, so a sample can be taken often.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>

namespace cantavo::procfs {

// Reads a small file whole into `buffer`: the bytes read, or -errno (EOPNOTSUPP where the kernel
// has the file but pressure accounting is off). A file longer than the buffer is cut.
long readInto(const char* path, std::span<char> buffer);

// RssAnon + RssShmem + VmSwap in bytes: what the process itself holds, mapped files left out.
// Nothing without RssAnon.
std::optional<std::uint64_t> footprintBytes(std::string_view status);

// The 10-second averages, in percent, of the time some and all tasks stalled on memory.
struct PressureAverages {
    double someAvg10 = 0;
    double fullAvg10 = 0;
    bool operator==(const PressureAverages&) const = default;
};
// Nothing without a "some" line.
std::optional<PressureAverages> pressureAverages(std::string_view text);

// The stall times since boot, in microseconds, of some and of all tasks (the "total=" field of
// each line of /proc/pressure/memory).
struct StallTotals {
    std::uint64_t someUs = 0;
    std::uint64_t fullUs = 0;
    bool operator==(const StallTotals&) const = default;
};
// Nothing without a "some" line that has a total; a missing "full" line counts 0.
std::optional<StallTotals> stallTotals(std::string_view text);

// Readings of the stall totals over time, against which the alarms of the pressure triggers are
// checked. A trigger armed without privileges can fire when it is armed and in its first windows
// although nothing stalled (the kernel starts its first window from another count's total), so
// an alarm stands only when the stall grew by the trigger's threshold since a reading at least
// one window older than the alarm (or since the first reading, when none is that old).
class StallHistory {
public:
    using Clock = std::chrono::steady_clock;
    enum class Kind { some, full };

    StallHistory(std::chrono::microseconds threshold, std::chrono::microseconds window);

    void add(Clock::time_point at, StallTotals totals);
    // Whether `totals`, read at `at`, show the threshold's stall of that kind within a window.
    bool stalled(Kind kind, Clock::time_point at, StallTotals totals) const;

private:
    std::chrono::microseconds threshold_;
    std::chrono::microseconds window_;
    std::deque<std::pair<Clock::time_point, StallTotals>> readings_;  // oldest first
};

struct MemoryAvailability {
    std::uint64_t availableBytes = 0;
    std::uint64_t totalBytes = 0;
    bool operator==(const MemoryAvailability&) const = default;
};
// Nothing without both MemAvailable and a non-zero MemTotal.
std::optional<MemoryAvailability> memoryAvailability(std::string_view meminfo);

// The swap in use (sysinfo); 0 when it cannot be read.
std::uint64_t swapUsedBytes();

}  // namespace cantavo::procfs
