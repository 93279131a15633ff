/*
 * Works out an ALSA device's own sample format from property strings. deviceFormatFrom() tries the
 * format name through formatNamed(), then the reported bit count, and adds the caller's rate and
 * channels to whichever gave a result.
 */
#include "platform/audio/DeviceFormat.h"

#include <charconv>

namespace cantavo::sound {

std::optional<SampleFormat> formatNamed(std::string_view name) {
    SampleFormat f;
    if (name.size() >= 2 && (name.ends_with("LE") || name.ends_with("BE") || name.ends_with("P"))) {
        // Byte order and planar layout do not matter here: "S16LE" becomes "S16" and "F32P"
        // becomes "F32".
        name.remove_suffix(name.ends_with("P") ? 1 : 2);
    }
    if (name == "F32") {
        f.isFloat = true;
        f.bitsPerSample = 32;
    } else if (name == "F64") {
        f.isFloat = true;
        f.bitsPerSample = 64;
    } else if (name == "S16" || name == "U16") {
        f.bitsPerSample = 16;
    } else if (name == "S24" || name == "S24_32" || name == "U24" || name == "U24_32") {
        // The 32 in "S24_32" is the size of the container; the sample has 24 bits.
        f.bitsPerSample = 24;
    } else if (name == "S32" || name == "U32") {
        f.bitsPerSample = 32;
    } else if (name == "S8" || name == "U8") {
        f.bitsPerSample = 8;
    } else {
        return std::nullopt;
    }
    return f;
}

std::optional<SampleFormat> deviceFormatFrom(const DeviceProperties& properties, std::uint32_t rate, int channels) {
    if (properties.api != "alsa") return std::nullopt;
    std::optional<SampleFormat> f;
    if (properties.format) f = formatNamed(*properties.format);
    if (!f && properties.resolutionBits) {
        const std::string_view bits = *properties.resolutionBits;
        int n = 0;
        auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
        // The whole text must be a number from 1 to 64: "24" is taken, "24 bit", "0" and "65" are
        // not.
        if (error == std::errc() && end == bits.data() + bits.size() && n > 0 && n <= 64)
            f = SampleFormat{false, n, 0, 0};
    }
    if (!f) return std::nullopt;
    f->rate = rate;
    f->channels = channels;
    return f;
}

}  // namespace cantavo::sound
