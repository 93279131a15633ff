/*
 * Opens an input of the sound server, passes its buffers through a capture stage and watches
 * whether sound arrives. startEngine() finds the device, builds the stage, copies the callbacks
 * into Capture and opens the stream; from then on onData() runs on the capture thread and the
 * stage's hooks call the owner. The two threads share the choice under choiceLock and the counters
 * as atomics. One timer on the main executor serves first the check for sound and then the
 * repeated watch for it. stop() ends the stream and the timer, and the destructor relies on it.
 */
#include "audio/MicSource.h"

#include <atomic>
#include <mutex>

#include "audio/CaptureStage.h"
#include "audio/CaptureStream.h"
#include "core/Check.h"
#include "platform/audio/SoundServer.h"

namespace cantavo {

// What the capture thread touches. The stream is stopped before any of it changes or goes.
struct MicSource::Capture {
    // Fixed before the stream runs; the capture thread's own while it runs.
    std::unique_ptr<CaptureStage> stage;
    std::function<void(const AudioBuffer&)> onInput;
    AudioChunkHandler onChunk;
    std::function<void(int, Date)> onSwitchHeard;
    std::optional<int> heardToken;  // the token the buffer under way reports

    // Shared with other threads.
    mutable std::mutex choiceLock;
    InputChoice chosen = InputChoice::input(0);
    std::optional<int> switchToken;
    std::atomic<std::uint64_t> buffers{0};
    std::atomic<std::uint64_t> soundBuffers{0};
    std::atomic<std::uint64_t> chunks{0};
    std::atomic<std::uint64_t> soundChunks{0};
    std::atomic<bool> running{false};

    // Main executor only.
    bool started = false;
    std::string opened;

    std::unique_ptr<sound::RecordStream> stream;  // last: closed before the rest goes

    void onData(const float* interleaved, std::size_t frames, int channelCount) {
        // Buffers that come while the source is stopping, or whose channel count differs from what
        // the stage was built for, are dropped uncounted.
        if (!running.load(std::memory_order_relaxed) || frames == 0 || channelCount != stage->channels()) return;
        InputChoice choice = InputChoice::input(0);
        {
            // Choice and token are taken together, and the token is cleared so that one buffer
            // alone reports it. The lock is released before the push, so a callback may call
            // choose() without a deadlock.
            std::lock_guard lock(choiceLock);
            choice = chosen;
            heardToken = switchToken;
            switchToken.reset();
        }
        auto pushed = stage->push(interleaved, frames, choice);
        buffers.fetch_add(1, std::memory_order_relaxed);
        if (pushed.sound) soundBuffers.fetch_add(1, std::memory_order_relaxed);
    }

    // The stage's hooks: the raw buffer, then the first buffer after a change of choice, then chunks.
    void wire(const std::function<void(const AudioBuffer&)>& selected) {
        stage->onInput = [this](const AudioBuffer& buffer) {
            if (onInput) onInput(buffer);
            if (heardToken && onSwitchHeard) onSwitchHeard(*heardToken, std::chrono::system_clock::now());
            // Cleared even when nobody listens, so the token is not kept for a later buffer.
            heardToken.reset();
        };
        stage->onSelected = selected;
        stage->onChunk = [this](std::span<const float> chunk) {
            chunks.fetch_add(1, std::memory_order_relaxed);
            for (float x : chunk) {
                // Silence means samples of exactly 0: one sample of faint noise makes the chunk
                // count as sound.
                if (x != 0) {
                    soundChunks.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            }
            if (onChunk) onChunk(chunk);
        };
    }
};

MicSource::MicSource(std::optional<std::uint32_t> device, std::optional<std::string> uid, std::string name,
                     MainExecutor& executor, std::shared_ptr<sound::SoundServer> server)
    : device_(device),
      uid_(std::move(uid)),
      name_(std::move(name)),
      executor_(executor),
      server_(std::move(server)),
      capture_(std::make_unique<Capture>()),
      postBack_(executor) {}

MicSource::~MicSource() { stop(); }

// Replaces a token not yet reported: after two quick changes only the second is heard of, and a
// change without a token drops the earlier one. It works before starting too, as Capture is made
// in the constructor.
void MicSource::choose(const InputChoice& choice, std::optional<int> switchToken) {
    std::lock_guard lock(capture_->choiceLock);
    capture_->chosen = choice;
    capture_->switchToken = switchToken;
}

InputChoice MicSource::chosen() const {
    std::lock_guard lock(capture_->choiceLock);
    return capture_->chosen;
}

// The name outlives stop(), which does not clear it.
std::optional<std::string> MicSource::openedDevice() const {
    if (capture_->opened.empty()) return std::nullopt;
    return capture_->opened;
}

double MicSource::deviceRate() const { return capture_->stage ? capture_->stage->deviceRate() : 0; }

void MicSource::startEngine() {
    CANTAVO_ASSERT_ON(executor_);
    // A source already started keeps its stream and the callbacks it was started with.
    if (capture_->started) return;
    if (!server_) throw Error("Could not open " + name_ + ": the sound server is not available");

    // The device by its id, else by its identifier (the id changes when a device comes back).
    std::optional<sound::SourceInfo> info;
    try {
        if (device_) {
            info = server_->source(*device_);
            // The id may by now belong to another device. When its name is not the expected
            // identifier the match is dropped and the identifier itself is looked up; without an
            // identifier the id alone decides.
            if (info && uid_ && info->name != *uid_) info.reset();
            if (!info && uid_) info = server_->source(*uid_);
            if (!info) throw Error(name_ + " is not connected.");
        } else {
            auto defaults = server_->defaults();
            if (!defaults.source.empty()) info = server_->source(defaults.source);
            // With no input at all the server names an output's monitor as its default source:
            // that is the computer's own sound, not an input.
            if (!info || info->isMonitor) throw Error("This computer has no audio input.");
        }
    } catch (const sound::ServerError& e) {
        throw Error("Could not open " + name_ + ": " + e.description());
    }

    Capture& c = *capture_;
    try {
        c.stage = std::make_unique<CaptureStage>(info->format.rate, info->format.channels);
    } catch (const Error& e) {
        throw Error("Could not open " + name_ + ": " + e.description());
    }
    // Copies, so the capture thread never reads the members the owner can set. A callback changed
    // after this takes effect at the next start.
    c.onInput = onInput;
    c.onChunk = onChunk;
    c.onSwitchHeard = onSwitchHeard;
    c.wire(onSelected);

    try {
        // The capture thread gets Capture, not the source. It stays valid because the stream is
        // closed before the rest of Capture goes.
        Capture* raw = &c;
        c.stream = openCaptureStream(
            *server_, *info, "Cantavo: " + name_, c.running,
            [raw](const float* data, std::size_t frames, int channels) { raw->onData(data, frames, channels); },
            postBack_.handle(), [this](const std::string& reason) { ended(reason); });
    } catch (const sound::ServerError& e) {
        throw Error(e.description());
    }
    // Reached only when the stream opened: after a throw above, started is still false and
    // startEngine() can be called again.
    c.opened = info->name;
    c.started = true;
    if (log && info->format.rate != kAudioSampleRate) {
        log("Audio input: " + name_ + " opened at " + std::to_string(static_cast<int>(info->format.rate)) + " Hz, " +
            std::to_string(info->format.channels) + " ch");
    }
}

// The stream's own end, as opposed to stop(). A report that arrives after stop() finds started
// false and is ignored.
void MicSource::ended(const std::string& reason) {
    CANTAVO_ASSERT_ON(executor_);
    if (!capture_->started) return;
    std::string text = "The audio input " + name_ + " stopped: " + reason;
    // Stops before telling anyone, so onEnded finds the source at rest and may start it again. It
    // also cancels the pending check, so no notice of missing sound follows.
    stop();
    if (log) log(text);
    if (onEnded) onEnded(text);
}

void MicSource::scheduleCheck(bool throughEngine) {
    CANTAVO_ASSERT_ON(executor_);
    // Check and watch share this timer: a new check replaces whichever is pending.
    if (checkTimer_) executor_.cancel(*checkTimer_);
    checkTimer_ = postBack_.postAfter(Seconds(kNoSoundSeconds), [this, throughEngine] { checkSound(throughEngine); });
}

bool MicSource::hasSound(bool throughEngine) const {
    const Capture& c = *capture_;
    return (throughEngine ? c.soundBuffers.load() : c.soundChunks.load()) > 0;
}

void MicSource::checkSound(bool throughEngine) {
    checkTimer_.reset();
    if (!capture_->started) return;
    const Capture& c = *capture_;
    // Nothing arrived and only zeros arrived are told apart, since they call for different advice.
    // With 30 chunks of which none had sound, the second text is used; with one that had, there is
    // no notice.
    std::uint64_t arrived = throughEngine ? c.buffers.load() : c.chunks.load();
    std::optional<std::string> text;
    if (arrived == 0) {
        text = "No sound reaches Cantavo from " + name_ + ". Check that it is connected and switched on.";
    } else if (!hasSound(throughEngine)) {
        text = name_ + " sends only silence. Check its cable, the input it uses and its gain.";
    }
    if (!text) return;
    if (log) log("Audio input: " + *text);
    if (onNoSound) onNoSound(*text);
    // If onNoSound stopped the source, the watch set here fires once, finds started false and
    // ends.
    watchForSound(throughEngine, *text);
}

void MicSource::watchForSound(bool throughEngine, std::string reported) {
    checkTimer_ = postBack_.postAfter(Seconds(kSoundWatchSeconds), [this, throughEngine, reported] {
        checkTimer_.reset();
        if (!capture_->started) return;
        if (!hasSound(throughEngine)) {
            // Sets the timer anew each time until sound arrives or the source stops; the text
            // travels along so that onSoundArrived can name the notice to take back.
            watchForSound(throughEngine, reported);
            return;
        }
        if (log) log("Audio input: sound arrived from " + name_);
        if (onSoundArrived) onSoundArrived(reported);
    });
}

void MicSource::start(AudioChunkHandler handler) {
    // Must come before startEngine(), which copies onChunk for the capture thread.
    onChunk = std::move(handler);
    startEngine();
    scheduleCheck(false);
}

void MicSource::stop() {
    CANTAVO_ASSERT_ON(executor_);
    if (checkTimer_) {
        executor_.cancel(*checkTimer_);
        checkTimer_.reset();
    }
    // Lowered first, so buffers that still come while the stream closes are dropped by onData().
    // The stage is kept, so deviceRate() still answers afterwards.
    capture_->running = false;
    if (capture_->stream) {
        capture_->stream->stop();
        capture_->stream.reset();
    }
    capture_->started = false;
}

}  // namespace cantavo
