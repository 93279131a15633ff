/*
 * Sorts its own copy of the values and indexes it by rank.
 */
#include "core/Percentile.h"

#include <algorithm>
#include <cmath>

namespace cantavo {

std::optional<int> nearestRankPercentile(std::vector<int> values, double p) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    double rank = std::ceil(p * n);
    // Negated so that a NaN rank becomes 1 as well.
    if (!(rank >= 1)) rank = 1;
    if (rank > n) rank = n;
    return values[static_cast<std::size_t>(rank) - 1];
}

}  // namespace cantavo
