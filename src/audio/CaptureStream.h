#pragma once
// The sound server's record stream that a capture source reads (the microphone, the computer's own
// sound), opened one way for all of them: in the source's own rate and channels, which the
// capture stage then converts.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/PostBack.h"
#include "platform/audio/SoundServer.h"

namespace cantavo {

// Opens the record stream of `source` under `streamName` (the name the server lists it by). Each
// buffer goes to `onData` on the server's thread. `running` is raised before the stream opens and
// lowered when it cannot be opened or when it ends by itself; `ended(reason)` then runs on the
// owner's executor through `back`, unless the owner is gone. Throws sound::ServerError.
std::unique_ptr<sound::RecordStream> openCaptureStream(sound::SoundServer& server, const sound::SourceInfo& source,
                                                       std::string streamName, std::atomic<bool>& running,
                                                       sound::SoundServer::DataHandler onData, PostBack::Handle back,
                                                       std::function<void(const std::string&)> ended);

}  // namespace cantavo
