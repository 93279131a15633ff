/*
 * Captures what the default output plays by recording its monitor source. open() looks the monitor
 * up, prepares a stage for its format and opens the stream; the data then goes through
 * Capture::onData() to the stage, and finished chunks go to the handler given to start(). When the
 * stream ends by itself, ended() either opens a new one or reports the end.
 */
#include "audio/SystemTapSource.h"

#include <atomic>
#include <mutex>

#include "audio/CaptureStage.h"
#include "audio/CaptureStream.h"
#include "core/Check.h"
#include "platform/audio/SoundServer.h"

namespace cantavo {

// What the capture thread touches. The stream is stopped before any of it changes or goes.
struct SystemTapSource::Capture {
    AudioChunkHandler onChunk;
    std::unique_ptr<CaptureStage> stage;  // fixed before the stream runs
    mutable std::mutex lock;
    Tap tap;
    std::atomic<bool> running{false};
    std::string monitor;                          // main executor only
    std::unique_ptr<sound::RecordStream> stream;  // last: closed before the rest goes

    void onData(const float* interleaved, std::size_t frames, int channelCount) {
        // Data that comes while `running` is off or with another channel count is dropped, since
        // the stage was built for one count.
        if (!running.load(std::memory_order_relaxed) || channelCount != stage->channels() || frames == 0) return;
        // The stage works outside the lock, which covers only the counters that tap() reads.
        auto pushed = stage->push(interleaved, frames, InputChoice::mix());
        std::lock_guard guard(lock);
        tap.framesCaptured += pushed.samples;
        tap.nonSilentFrames += pushed.soundingSamples;
    }
};

SystemTapSource::SystemTapSource(MainExecutor& executor, std::shared_ptr<sound::SoundServer> server)
    : executor_(executor), server_(std::move(server)), capture_(std::make_unique<Capture>()), postBack_(executor) {}

SystemTapSource::~SystemTapSource() { stop(); }

SystemTapSource::Tap SystemTapSource::tap() const {
    std::lock_guard guard(capture_->lock);
    return capture_->tap;
}

std::optional<std::string> SystemTapSource::monitor() const {
    if (capture_->monitor.empty()) return std::nullopt;
    return capture_->monitor;
}

void SystemTapSource::open() {
    if (!server_) throw Error("Could not capture the system audio: the sound server is not available.");
    std::string monitor;
    std::optional<sound::SourceInfo> info;
    try {
        auto sink = server_->defaults().sink;
        if (sink.empty()) throw Error("This computer has no sound output to capture.");
        auto m = server_->monitorOfSink(sink);
        if (!m) throw Error("The sound output " + sink + " cannot be captured.");
        monitor = *m;
        info = server_->source(monitor);
        if (!info) throw Error("The sound output " + sink + " cannot be captured.");
    } catch (const sound::ServerError& e) {
        throw Error("Could not capture the system audio: " + e.description());
    }
    Capture& c = *capture_;
    // A capture started again on an output of the same format goes on with the samples waiting for
    // a chunk.
    if (!c.stage || c.stage->deviceRate() != info->format.rate || c.stage->channels() != info->format.channels) {
        try {
            c.stage = std::make_unique<CaptureStage>(info->format.rate, info->format.channels);
        } catch (const Error& e) {
            throw Error("Could not capture the system audio: " + e.description());
        }
        // Calls through `c.onChunk` and not a copy of it, so a later start() can put in a new
        // handler while the stage stays.
        c.stage->onChunk = [&c](std::span<const float> chunk) {
            if (c.onChunk) c.onChunk(chunk);
        };
    }
    try {
        // A raw pointer is enough, because the stream belongs to this same Capture and is closed
        // before the rest of it.
        Capture* raw = &c;
        c.stream = openCaptureStream(
            *server_, *info, "Cantavo: system audio", c.running,
            [raw](const float* data, std::size_t frames, int channels) { raw->onData(data, frames, channels); },
            postBack_.handle(), [this](const std::string& reason) { ended(reason); });
    } catch (const sound::ServerError& e) {
        throw Error("Could not capture the system audio: " + e.description());
    }
    c.monitor = monitor;
}

void SystemTapSource::start(AudioChunkHandler onChunk) {
    CANTAVO_ASSERT_ON(executor_);
    capture_->onChunk = std::move(onChunk);
    // Reset here and not in open(), so that a restart from ended() keeps the samples still
    // waiting.
    if (capture_->stage) capture_->stage->reset();
    // The allowance is per start(); a restart that succeeds does not give it back.
    restarts_ = 0;
    open();
}

void SystemTapSource::ended(const std::string& reason) {
    CANTAVO_ASSERT_ON(executor_);
    if (!capture_->stream) return;  // stopped meanwhile
    capture_->stream.reset();
    // Without a playerMoving callback, or with a video that stands still, the end is final.
    if (playerMoving && playerMoving() && restarts_ < kMaxRestarts) {
        // An attempt counts even when it fails, and a failed one falls through to the report of
        // the end, not to another try.
        ++restarts_;
        if (log) log("System audio: the capture stopped (" + reason + "); starting it again");
        try {
            open();
            return;
        } catch (const Error& e) {
            if (log) log("System audio: " + e.description());
        }
    }
    std::string text = "The system audio capture stopped: " + reason;
    if (log) log(text);
    if (onEnded) onEnded(text);
}

void SystemTapSource::stop() {
    CANTAVO_ASSERT_ON(executor_);
    // Cleared first, so that onData() drops what still arrives while the stream stops. A second
    // stop() finds no stream and does nothing more.
    capture_->running = false;
    if (capture_->stream) {
        capture_->stream->stop();
        capture_->stream.reset();
    }
}

}  // namespace cantavo
