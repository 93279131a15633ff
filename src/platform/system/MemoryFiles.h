#pragma once
// The kernel's memory figures: this process's footprint from /proc/self/status, the pressure
// stall averages of /proc/pressure/memory, the available memory of /proc/meminfo, and the swap in
// use. The readers allocate nothing, so a sample can be taken often.
#include <cstdint>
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
