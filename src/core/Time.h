#pragma once
#include <chrono>

namespace cantavo {

// A moment in calendar time.
using Date = std::chrono::system_clock::time_point;
// A moment on a monotonic clock (an executor's clock; fake in tests).
using Instant = std::chrono::steady_clock::time_point;
// A length of time in seconds, fractional.
using Seconds = std::chrono::duration<double>;

inline std::chrono::steady_clock::duration toDuration(Seconds s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(s);
}

}  // namespace cantavo
