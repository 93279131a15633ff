// Whether an input can clip is read from the device's own format, not from the sound server's
// stream format: a device whose format is unknown counts as one that can clip.
#include "platform/audio/DeviceFormat.h"

#include <gtest/gtest.h>

namespace cantavo::sound {
namespace {

struct Case {
    const char* name;
    DeviceProperties properties;
    std::optional<SampleFormat> expected;
};

TEST(DeviceFormat, ReadsTheAlsaDevicesOwnFormatAndNothingElse) {
    const Case cases[] = {
        {"16-bit name", {"alsa", "S16_LE", "16"}, SampleFormat{false, 16, 48000, 2}},
        {"float name", {"alsa", "F32LE", std::nullopt}, SampleFormat{true, 32, 48000, 2}},
        {"planar 24 in 32", {"alsa", "S24_32P", std::nullopt}, SampleFormat{false, 24, 48000, 2}},
        {"bits only", {"alsa", std::nullopt, "24"}, SampleFormat{false, 24, 48000, 2}},
        {"unknown name falls back to bits", {"alsa", "DSD_U32", "32"}, SampleFormat{false, 32, 48000, 2}},
        {"not ALSA", {"bluez", "S16_LE", "16"}, std::nullopt},
        {"no api", {std::nullopt, "F32LE", std::nullopt}, std::nullopt},
        {"nothing given", {"alsa", std::nullopt, std::nullopt}, std::nullopt},
        {"bits with a tail", {"alsa", std::nullopt, "16bit"}, std::nullopt},
        {"bits zero", {"alsa", std::nullopt, "0"}, std::nullopt},
        {"bits too many", {"alsa", std::nullopt, "65"}, std::nullopt},
        {"bits negative", {"alsa", std::nullopt, "-16"}, std::nullopt},
        {"bits overflow", {"alsa", std::nullopt, "99999999999999999999"}, std::nullopt},
        {"empty name", {"alsa", "", std::nullopt}, std::nullopt},
        {"suffix alone", {"alsa", "LE", std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceFormatFrom(c.properties, 48000, 2), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace cantavo::sound
