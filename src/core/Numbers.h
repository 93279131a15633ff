#pragma once
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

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

// Numbers that a program reads back (a setting, a colour, a page's script) are written and read in
// the C form, a point before the decimals and nothing else, whatever the user's locale: these never
// go through printf or strtod, whose form follows LC_NUMERIC.

// `value` with exactly `decimals` digits after the point: fixedDecimals(0.5, 4) is "0.5000".
std::string fixedDecimals(double value, int decimals);

// The whole text read as a decimal number in that form ("0.5", "-3", "1e-3", and "inf" and "nan"
// as such); nothing for anything else, leading or trailing spaces and a leading "+" included.
std::optional<double> decimalNumber(std::string_view text);

}  // namespace cantavo
