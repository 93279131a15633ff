#include "display/RGBAColor.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/Text.h"

namespace cantavo {
namespace {

// Adding 0 turns -0 into 0, so the stored form never reads "-0.0000".
double clamped(double value) { return std::clamp(value, 0.0, 1.0) + 0.0; }

// A decimal number in the standard form, the whole piece and nothing else.
std::optional<double> number(std::string_view piece) {
    double value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string RGBAColor::storage() const {
    return text::format("%.4f,%.4f,%.4f,%.4f", clamped(red), clamped(green), clamped(blue), clamped(alpha));
}

std::optional<RGBAColor> RGBAColor::fromStorage(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view piece = text.substr(start, comma - start);
        if (!piece.empty()) {
            if (auto value = number(piece)) numbers.push_back(*value);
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
