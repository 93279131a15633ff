#pragma once
// A capture device's own sample format, read from the properties the sound server gives for it.
// The server's stream format says nothing of the device: PipeWire hands out float32 for every source.
#include <optional>
#include <string_view>

#include "platform/audio/SoundServer.h"

namespace cantavo::sound {

// The format an ALSA format name names ("S16_LE", "F32LE", "S24_32P" ...); none for other names.
std::optional<SampleFormat> formatNamed(std::string_view name);

// The properties of one device; absent ones are empty.
struct DeviceProperties {
    std::optional<std::string_view> api;             // "device.api"
    std::optional<std::string_view> format;          // "audio.format"
    std::optional<std::string_view> resolutionBits;  // "alsa.resolution_bits"
};

// The device's own format from an ALSA device's properties: its format name when the server gives
// one, else the bits ALSA reports for its integer samples. None for other devices and for values
// that read as neither, so that an unknown device counts as not floating-point.
std::optional<SampleFormat> deviceFormatFrom(const DeviceProperties& properties, std::uint32_t rate, int channels);

}  // namespace cantavo::sound
