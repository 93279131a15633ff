/*
 * Opens a record stream in the source's own format and keeps the caller's running flag in step
 * with it. The flag is held by reference, so it must outlive the stream's end handler.
 */
#include "audio/CaptureStream.h"

namespace cantavo {

std::unique_ptr<sound::RecordStream> openCaptureStream(sound::SoundServer& server, const sound::SourceInfo& source,
                                                       std::string streamName, std::atomic<bool>& running,
                                                       sound::SoundServer::DataHandler onData, PostBack::Handle back,
                                                       std::function<void(const std::string&)> ended) {
    sound::SoundServer::RecordSpec spec;
    spec.source = source.name;
    spec.rate = source.format.rate;
    spec.channels = source.format.channels;
    spec.name = std::move(streamName);
    // Raised before the stream opens, so that an end reported straight away is not overwritten by
    // a later true.
    running = true;
    try {
        return server.record(spec, std::move(onData),
                             [&running, back = std::move(back), ended = std::move(ended)](const std::string& reason) {
                                 running = false;
                                 // The reason is copied, since the posted call may run after this
                                 // handler has returned.
                                 back.post([ended, reason] { ended(reason); });
                             });
    } catch (const sound::ServerError&) {
        running = false;
        throw;
    }
}

}  // namespace cantavo
