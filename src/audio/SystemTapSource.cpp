#include "audio/SystemTapSource.h"

#include <atomic>
#include <cmath>

#include "platform/audio/PulseAudio.h"

namespace cantavo {

struct SystemTapSource::Capture {
    AudioChunkHandler onChunk;
    ChunkAssembler assembler;
    std::vector<float> clean;
    mutable std::mutex lock;
    Tap tap;
    std::atomic<bool> running{false};
    SystemTapSource* owner = nullptr;  // main executor only
    std::string monitor;
    std::unique_ptr<pulse::RecordStream> stream;  // last: closed before the buffers go

    void onData(const float* samples, std::size_t frames) {
        if (!running.load(std::memory_order_relaxed)) return;
        clean.resize(frames);
        std::uint64_t sounding = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
            if (x != 0) ++sounding;
            clean[i] = x;
        }
        {
            std::lock_guard guard(lock);
            tap.framesCaptured += frames;
            tap.nonSilentFrames += sounding;
        }
        assembler.push(clean.data(), frames, [this](std::span<const float> chunk) {
            if (onChunk) onChunk(chunk);
        });
    }
};

SystemTapSource::SystemTapSource(MainExecutor& executor, std::shared_ptr<pulse::Context> context)
    : executor_(executor), context_(std::move(context)), capture_(std::make_shared<Capture>()) {
    capture_->owner = this;
    capture_->clean.reserve(16384);
}

SystemTapSource::~SystemTapSource() {
    stop();
    capture_->owner = nullptr;
}

SystemTapSource::Tap SystemTapSource::tap() const {
    std::lock_guard guard(capture_->lock);
    return capture_->tap;
}

std::optional<std::string> SystemTapSource::monitor() const {
    if (capture_->monitor.empty()) return std::nullopt;
    return capture_->monitor;
}

void SystemTapSource::open() {
    std::shared_ptr<pulse::Context> context = context_;
    std::string monitor;
    try {
        if (!context) context = pulse::Context::shared();
        auto sink = context->defaults().sink;
        if (sink.empty()) throw Error("This computer has no sound output to capture.");
        auto m = context->monitorOfSink(sink);
        if (!m) throw Error("The sound output " + sink + " cannot be captured.");
        monitor = *m;
    } catch (const pulse::PulseError& e) {
        throw Error("Could not capture the system audio: " + e.description());
    }
    std::weak_ptr<Capture> weak = capture_;
    MainExecutor* executor = &executor_;
    Capture* raw = capture_.get();
    capture_->running = true;
    try {
        pulse::Context::RecordSpec spec;
        spec.source = monitor;
        spec.rate = kAudioSampleRate;
        spec.channels = 1;
        spec.name = "Cantavo: system audio";
        capture_->stream = context->record(
            spec, [raw](const float* data, std::size_t frames, int) { raw->onData(data, frames); },
            [weak, executor](const std::string& reason) {
                if (auto capture = weak.lock()) capture->running = false;
                executor->post([weak, reason] {
                    auto capture = weak.lock();
                    if (capture && capture->owner) capture->owner->ended(reason);
                });
            });
    } catch (const pulse::PulseError& e) {
        capture_->running = false;
        throw Error("Could not capture the system audio: " + e.description());
    }
    capture_->monitor = monitor;
}

void SystemTapSource::start(AudioChunkHandler onChunk) {
    capture_->onChunk = std::move(onChunk);
    capture_->assembler.clear();
    restarts_ = 0;
    open();
}

void SystemTapSource::ended(const std::string& reason) {
    if (!capture_->stream) return;  // stopped meanwhile
    capture_->stream.reset();
    if (playerMoving && playerMoving() && restarts_ < kMaxRestarts) {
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
    capture_->running = false;
    if (capture_->stream) {
        capture_->stream->stop();
        capture_->stream.reset();
    }
}

}  // namespace cantavo
