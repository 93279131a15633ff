/*
 * Keeps a bounded window of durations, oldest first, and takes the median from a sorted copy, so
 * the order of arrival survives.
 */
#include "audio/RecentTimings.h"

#include <algorithm>

namespace cantavo {

void RecentTimings::add(int milliseconds) {
    values.push_back(milliseconds);
    // A negative limit keeps everything; 0 empties the list.
    if (limit >= 0 && static_cast<int>(values.size()) > limit) {
        values.erase(values.begin(), values.end() - limit);
    }
}

std::optional<int> RecentTimings::median() const {
    if (values.empty()) return std::nullopt;
    std::vector<int> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    // Summed in 64 bits, since two large ints would overflow.
    long long sum = static_cast<long long>(sorted[n / 2 - 1]) + sorted[n / 2];
    return static_cast<int>(sum / 2);
}

}  // namespace cantavo
