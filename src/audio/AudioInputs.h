#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/AudioInputDevice.h"
#include "audio/StreamFormat.h"

namespace cantavo {

// The four questions through which an input plan reads the live devices; tests give their own.
struct AudioInputs {
    std::function<std::vector<AudioInputDevice>()> devices;
    std::function<std::optional<AudioInputDevice>()> systemDefault;
    std::function<int(std::uint32_t id)> channels;                              // 0 when unknown
    std::function<std::optional<StreamFormat>(std::uint32_t id)> streamFormat;  // the device's own format

    // The sound server's devices.
    static AudioInputs live(std::shared_ptr<sound::SoundServer> server);
};

}  // namespace cantavo
