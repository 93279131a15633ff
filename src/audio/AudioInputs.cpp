#include "audio/AudioInputs.h"

#include "platform/audio/SoundServer.h"

namespace cantavo {

namespace {

std::optional<sound::SourceInfo> sourceInfo(const std::shared_ptr<sound::SoundServer>& server, std::uint32_t id) {
    if (!server) return std::nullopt;
    try {
        return server->source(id);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

AudioInputs AudioInputs::live(std::shared_ptr<sound::SoundServer> server) {
    AudioInputs inputs;
    inputs.devices = [server] { return AudioInputDevices::all(server); };
    inputs.systemDefault = [server] { return AudioInputDevices::systemDefault(server); };
    inputs.channels = [server](std::uint32_t id) {
        auto info = sourceInfo(server, id);
        return info ? info->format.channels : 0;
    };
    inputs.streamFormat = [server](std::uint32_t id) -> std::optional<StreamFormat> {
        // Only the device's own format counts: the server's may be float for every device. Unknown
        // is taken as integer, so the clipping warning stays on.
        auto info = sourceInfo(server, id);
        if (!info || !info->deviceFormat) return std::nullopt;
        const sound::SampleFormat& f = *info->deviceFormat;
        return StreamFormat{f.isFloat, f.bitsPerSample, static_cast<double>(f.rate), f.channels};
    };
    return inputs;
}

}  // namespace cantavo
