#pragma once
// A microphone or audio interface, through the sound server: the chosen input (or the system's
// default input), in its own rate and channels; the capture stage turns the chosen channel (or all
// of them mixed) into 16 kHz chunks. Lives on the main executor; its callbacks come back there
// only while it lives.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/AudioSource.h"
#include "audio/InputChoice.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Time.h"

namespace cantavo {

namespace sound {
class SoundServer;
}

class MicSource : public AudioSource {
public:
    static constexpr double kNoSoundSeconds = 3;
    // How often an input reported silent is looked at again, so that its notice goes soon after
    // the first sound.
    static constexpr double kSoundWatchSeconds = 0.5;

    // `device` is the device's id, or none for the system's default input; `uid` its identifier
    // (used when the id changed since it was listed); `name` the name used in messages. Without a
    // sound server (none could be reached) the source is made, and starting it fails with its reason.
    MicSource(std::optional<std::uint32_t> device, std::optional<std::string> uid, std::string name,
              MainExecutor& executor, std::shared_ptr<sound::SoundServer> server);
    ~MicSource() override;
    MicSource(const MicSource&) = delete;
    MicSource& operator=(const MicSource&) = delete;

    // Set before starting. Called on the capture thread unless said otherwise.
    std::function<void(const std::string&)> log;            // lines for the session log (main executor)
    std::function<void(const AudioBuffer&)> onInput;        // every raw device buffer, all channels
    std::function<void(const AudioBuffer&)> onSelected;     // the selected channel (or mix) at the device rate
    AudioChunkHandler onChunk;                              // every 16 kHz chunk
    std::function<void(int token, Date at)> onSwitchHeard;  // the first buffer after a change of choice
    std::function<void(const std::string&)> onNoSound;      // no sound in the first 3 s (main executor)
    // Sound arrived after onNoSound said it had not, with the text it gave then (main executor).
    std::function<void(const std::string&)> onSoundArrived;

    // Changes the channel the captions hear; the first buffer after it reports `switchToken`.
    // Callable from any thread.
    void choose(const InputChoice& choice, std::optional<int> switchToken = std::nullopt);
    InputChoice chosen() const;

    // Opens the device and starts delivering. Throws Error when it cannot be opened.
    void startEngine();
    // In 3 s, calls onNoSound when no sound arrived: counted in raw device buffers when
    // `throughEngine`, else in delivered chunks. After such a notice it keeps looking, and calls
    // onSoundArrived at the first sound (a sermon started before anyone speaks).
    void scheduleCheck(bool throughEngine);

    void start(AudioChunkHandler handler) override;
    void stop() override;

    const std::string& name() const { return name_; }
    // The device actually opened, once started.
    std::optional<std::string> openedDevice() const;
    double deviceRate() const;

    struct Capture;

private:
    void ended(const std::string& reason);
    void checkSound(bool throughEngine);
    void watchForSound(bool throughEngine, std::string reported);
    bool hasSound(bool throughEngine) const;

    std::optional<std::uint32_t> device_;
    std::optional<std::string> uid_;
    std::string name_;
    MainExecutor& executor_;
    std::shared_ptr<sound::SoundServer> server_;
    std::unique_ptr<Capture> capture_;
    std::optional<MainExecutor::TimerId> checkTimer_;
    PostBack postBack_;  // last: goes first, with whatever it posted that has not run
};

}  // namespace cantavo
