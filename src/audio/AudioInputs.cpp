#include "audio/AudioInputs.h"

#include "platform/audio/PulseAudio.h"

namespace cantavo {

namespace {

std::optional<pulse::SourceInfo> sourceInfo(const std::shared_ptr<pulse::Context>& given, std::uint32_t id) {
    try {
        auto c = given ? given : pulse::Context::shared();
        return c->source(id);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

AudioInputs AudioInputs::live(std::shared_ptr<pulse::Context> context) {
    AudioInputs inputs;
    inputs.devices = [context] { return AudioInputDevices::all(context); };
    inputs.systemDefault = [context] { return AudioInputDevices::systemDefault(context); };
    inputs.channels = [context](std::uint32_t id) {
        auto info = sourceInfo(context, id);
        return info ? info->format.channels : 0;
    };
    inputs.streamFormat = [context](std::uint32_t id) -> std::optional<StreamFormat> {
        auto info = sourceInfo(context, id);
        if (!info) return std::nullopt;
        return StreamFormat{info->format.isFloat, info->format.bitsPerSample,
                            static_cast<double>(info->format.rate), info->format.channels};
    };
    return inputs;
}

}  // namespace cantavo
