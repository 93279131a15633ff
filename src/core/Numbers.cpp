#include "core/Numbers.h"

#include <charconv>
#include <system_error>

namespace cantavo {

std::string fixedDecimals(double value, int decimals) {
    // The widest fixed form: 309 digits before the point, a sign, the point and the decimals.
    char buffer[320 + 64];
    const int kept = decimals < 0 ? 0 : (decimals > 60 ? 60 : decimals);
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, kept);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::optional<double> decimalNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace cantavo
