#pragma once
#include <span>
#include <vector>

namespace cantavo {

// The samples with a linear gain moving from `from` to `to` across them (the last sample gets
// exactly `to`), each clamped to -1...1 and a sample that is not a number taken as 0. With both
// gains at 1 the samples come back unchanged.
std::vector<float> rampGain(std::span<const float> samples, float from, float to);

}  // namespace cantavo
