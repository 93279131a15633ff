#pragma once
#include <optional>
#include <vector>

namespace cantavo {

// The nearest-rank percentile: the values sorted ascending and the one at rank ⌈p × n⌉ (from 1,
// kept within 1...n); none for no values. The median of an even count is the lower middle value.
std::optional<int> nearestRankPercentile(std::vector<int> values, double p);

}  // namespace cantavo
