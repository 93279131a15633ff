#pragma once
// A colour the operator chose for the displays: red, green, blue and alpha in 0...1 (sRGB). It is
// kept in one text form everywhere (the settings, the worship settings, the stream feed's JSON):
// "r,g,b,a", each component clamped to 0...1 and written with four decimals.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace cantavo {

struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static RGBAColor black() { return {0, 0, 0, 1}; }
    static RGBAColor yellow() { return {1, 1, 0, 1}; }

    // "1.0000,0.0000,0.5000,1.0000".
    std::string storage() const;
    // Reads the stored form back: the text is cut at every ",", empty pieces are dropped, pieces
    // that are no number are skipped; exactly four numbers, each within 0...1, make a colour.
    static std::optional<RGBAColor> fromStorage(std::string_view text);

    // The JSON form: one string holding the stored form.
    nlohmann::json toJson() const;
    // Throws Error "not an r,g,b,a colour: <text>" for a value that is no such string.
    static RGBAColor fromJson(const nlohmann::json& value);

    bool operator==(const RGBAColor&) const = default;
};

}  // namespace cantavo
