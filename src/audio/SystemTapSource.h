#pragma once
// The computer's own sound (what plays to the default output, a web video for one), captured from
// the output's monitor in its own format; the capture stage mixes it and converts it to 16 kHz
// chunks. Lives on the main executor; its callbacks come back there only while it lives.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/AudioSource.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"

namespace cantavo {

namespace sound {
class SoundServer;
}

class SystemTapSource : public AudioSource {
public:
    static constexpr int kMaxRestarts = 3;

    // Counted in 16 kHz frames.
    struct Tap {
        std::uint64_t framesCaptured = 0;
        std::uint64_t nonSilentFrames = 0;
    };

    // Without a sound server (none could be reached) starting fails with its reason.
    SystemTapSource(MainExecutor& executor, std::shared_ptr<sound::SoundServer> server);
    ~SystemTapSource() override;
    SystemTapSource(const SystemTapSource&) = delete;
    SystemTapSource& operator=(const SystemTapSource&) = delete;

    // The capture's counters, read under its lock.
    Tap tap() const;
    // Whether the video is moving; when the capture stops by itself while it moves, the capture is
    // started again on the current output (at most kMaxRestarts times).
    std::function<bool()> playerMoving;
    std::function<void(const std::string&)> log;  // main executor

    void start(AudioChunkHandler onChunk) override;
    void stop() override;

    // The monitor source captured, once started.
    std::optional<std::string> monitor() const;

    struct Capture;

private:
    void open();
    void ended(const std::string& reason);

    MainExecutor& executor_;
    std::shared_ptr<sound::SoundServer> server_;
    std::unique_ptr<Capture> capture_;
    int restarts_ = 0;
    PostBack postBack_;  // last: goes first, with whatever it posted that has not run
};

}  // namespace cantavo
