#pragma once
// The facts about the audio input that the sound check reads, as plain values. The capture
// layer fills them in: which channel feeds the captions, the device's stream format and each raw
// device buffer.
#include <optional>

namespace cantavo::checks {

// Which channel of the input device feeds the captions: one channel (counted from 0) or the mix
// of all channels.
struct InputChoice {
    std::optional<int> channel;  // absent for the mix

    static InputChoice input(int channel) { return InputChoice{channel}; }
    static InputChoice mix() { return InputChoice{std::nullopt}; }
    bool isMix() const { return !channel.has_value(); }
    // The input number shown to the operator: channel + 1, and 1 for the mix.
    int number() const { return channel ? *channel + 1 : 1; }
    bool operator==(const InputChoice&) const = default;
};

// The physical format of the device's first input stream.
struct StreamFormat {
    bool isFloat = true;
    int bitsPerChannel = 32;
    double sampleRate = 48'000;
};

// One buffer of the input device in its own format: non-interleaved 32-bit float channels.
struct DeviceBuffer {
    const float* const* channels = nullptr;  // channelCount pointers, each to `frames` samples
    int frames = 0;
    int channelCount = 0;
    double sampleRate = 0;  // 0 when the format gives none
};

}  // namespace cantavo::checks
