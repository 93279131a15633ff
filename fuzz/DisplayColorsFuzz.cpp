// A colour of the displays as it comes back from the settings file or a JSON value: the stored
// "r,g,b,a" text, and the same text as a JSON document. What reads must lie in 0...1 and give back
// its own stored form.
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/Error.h"
#include "display/RGBAColor.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    if (auto color = RGBAColor::fromStorage(input)) {
        for (double c : {color->red, color->green, color->blue, color->alpha}) {
            if (!(c >= 0 && c <= 1)) fuzz::broken("a component outside 0...1");
        }
        const auto again = RGBAColor::fromStorage(color->storage());
        if (!again || again->storage() != color->storage()) fuzz::broken("the stored form does not read back");
    }
    const auto json = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (!json.is_discarded()) {
        try {
            const RGBAColor color = RGBAColor::fromJson(json);
            if (RGBAColor::fromJson(color.toJson()).storage() != color.storage())
                fuzz::broken("the JSON form does not read back");
        } catch (const Error&) {}
    }
    return 0;
}
