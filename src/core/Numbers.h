#pragma once
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace cantavo {

// The whole part of `value` as the integer type, or nothing when the value is not finite or its
// whole part lies outside the type's range. Converting such a double with a cast is undefined, so
// every number that comes from outside (files, pages, typed text) goes through here first.
template <std::integral Int>
std::optional<Int> wholeNumber(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // 2^digits is exact in a double; the largest value of the type lies just below it.
    const double above = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    const double lowest = std::numeric_limits<Int>::is_signed ? -above : 0.0;
    if (whole < lowest || whole >= above) return std::nullopt;
    return static_cast<Int>(whole);
}

}  // namespace cantavo
