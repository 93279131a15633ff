#include "audio/SystemTapSource.h"

#include <atomic>
#include <cmath>

#include "platform/audio/PulseAudio.h"
#include "platform/media/Resampler.h"

namespace cantavo {

struct SystemTapSource::Capture {
    AudioChunkHandler onChunk;
    ChunkAssembler assembler;
    // Fixed before the stream runs; the capture thread's own buffers, kept between calls.
    int channels = 0;
    std::unique_ptr<media::Resampler> resampler;
    std::vector<float> mono;
    std::vector<float> converted;
    mutable std::mutex lock;
    Tap tap;
    std::atomic<bool> running{false};
    SystemTapSource* owner = nullptr;  // main executor only
    std::string monitor;
    std::unique_ptr<pulse::RecordStream> stream;  // last: closed before the buffers go

    // The output's frames in its own format: samples that are not finite become 0 before the
    // channels are mixed and the rate converted, so one bad sample spoils nothing around it.
    void onData(const float* interleaved, std::size_t frames, int channelCount) {
        if (!running.load(std::memory_order_relaxed) || channelCount != channels || frames == 0) return;
        const auto ch = static_cast<std::size_t>(channelCount);
        const float scale = 1.0f / static_cast<float>(ch);
        mono.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < ch; ++c) {
                float x = interleaved[i * ch + c];
                sum += std::isfinite(x) ? x : 0.0f;
            }
            mono[i] = sum * scale;
        }
        converted.clear();
        resampler->process(mono.data(), frames, converted);
        std::uint64_t sounding = 0;
        for (float x : converted) sounding += x != 0 ? 1 : 0;
        {
            std::lock_guard guard(lock);
            tap.framesCaptured += converted.size();
            tap.nonSilentFrames += sounding;
        }
        assembler.push(converted.data(), converted.size(), [this](std::span<const float> chunk) {
            if (onChunk) onChunk(chunk);
        });
    }
};

SystemTapSource::SystemTapSource(MainExecutor& executor, std::shared_ptr<pulse::Context> context)
    : executor_(executor), context_(std::move(context)), capture_(std::make_shared<Capture>()) {
    capture_->owner = this;
    capture_->mono.reserve(16384);
    capture_->converted.reserve(16384);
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
    std::optional<pulse::SourceInfo> info;
    try {
        if (!context) context = pulse::Context::shared();
        auto sink = context->defaults().sink;
        if (sink.empty()) throw Error("This computer has no sound output to capture.");
        auto m = context->monitorOfSink(sink);
        if (!m) throw Error("The sound output " + sink + " cannot be captured.");
        monitor = *m;
        info = context->source(monitor);
        if (!info) throw Error("The sound output " + sink + " cannot be captured.");
    } catch (const pulse::PulseError& e) {
        throw Error("Could not capture the system audio: " + e.description());
    }
    try {
        capture_->resampler =
            std::make_unique<media::Resampler>(static_cast<int>(info->format.rate), kAudioSampleRate);
    } catch (const Error& e) {
        throw Error("Could not capture the system audio: " + e.description());
    }
    capture_->channels = info->format.channels;
    std::weak_ptr<Capture> weak = capture_;
    MainExecutor* executor = &executor_;
    Capture* raw = capture_.get();
    capture_->running = true;
    try {
        pulse::Context::RecordSpec spec;
        spec.source = monitor;
        spec.rate = info->format.rate;
        spec.channels = info->format.channels;
        spec.name = "Cantavo: system audio";
        capture_->stream = context->record(
            spec,
            [raw](const float* data, std::size_t frames, int channels) { raw->onData(data, frames, channels); },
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
