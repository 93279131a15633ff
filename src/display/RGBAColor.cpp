#include "display/RGBAColor.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/Numbers.h"

namespace cantavo {
namespace {

// Adding 0 turns -0 into 0, so the stored form never reads "-0.0000".
double clamped(double value) { return std::clamp(value, 0.0, 1.0) + 0.0; }

}  // namespace

// The same text in the settings, the worship settings and the stream feed's page, whose reader
// knows only "0.5000": never the user's "0,5000".
std::string RGBAColor::storage() const {
    return fixedDecimals(clamped(red), 4) + "," + fixedDecimals(clamped(green), 4) + "," +
           fixedDecimals(clamped(blue), 4) + "," + fixedDecimals(clamped(alpha), 4);
}

std::optional<RGBAColor> RGBAColor::fromStorage(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view piece = text.substr(start, comma - start);
        if (!piece.empty()) {
            if (auto value = decimalNumber(piece)) numbers.push_back(*value);
        }
        start = comma + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    for (double n : numbers) {
        if (!(n >= 0 && n <= 1)) return std::nullopt;
    }
    return RGBAColor{numbers[0], numbers[1], numbers[2], numbers[3]};
}

nlohmann::json RGBAColor::toJson() const { return storage(); }

RGBAColor RGBAColor::fromJson(const nlohmann::json& value) {
    if (!value.is_string()) throw Error("not an r,g,b,a colour: " + value.dump());
    const auto& text = value.get_ref<const std::string&>();
    if (auto color = fromStorage(text)) return *color;
    throw Error("not an r,g,b,a colour: " + text);
}

}  // namespace cantavo
