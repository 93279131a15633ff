#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

// Which channel of a multi-channel input feeds the captions: one channel (counted from 0), or
// every channel averaged.
class InputChoice {
public:
    // A channel number below 0 is taken as the first channel.
    static InputChoice input(int channel) { return InputChoice(channel < 0 ? 0 : channel); }
    static InputChoice mix() { return InputChoice(kMix); }

    bool isMix() const { return channel_ < 0; }
    // The 0-based channel of `input`; none for `mix`.
    std::optional<int> channel() const { return isMix() ? std::nullopt : std::optional<int>(channel_); }

    // "Input <k + 1>", or "All inputs mixed".
    std::string label() const;
    // input(0) ... input(n - 1), then mix when n >= 2; a single input(0) when n < 2.
    static std::vector<InputChoice> choices(int channels);

    bool operator==(const InputChoice&) const = default;
    std::size_t hash() const { return std::hash<int>()(channel_); }

private:
    static constexpr int kMix = -1;
    explicit InputChoice(int channel) : channel_(channel) {}
    int channel_;
};

}  // namespace cantavo

template <>
struct std::hash<cantavo::InputChoice> {
    std::size_t operator()(const cantavo::InputChoice& c) const { return c.hash(); }
};
