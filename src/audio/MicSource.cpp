#include "audio/MicSource.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/audio/PulseAudio.h"
#include "platform/media/Resampler.h"

namespace cantavo {

namespace {
constexpr std::size_t kReservedFrames = 16384;
}

struct MicSource::Capture {
    // Fixed before the stream runs; read on the capture thread.
    std::function<void(const AudioBuffer&)> onInput;
    std::function<void(const AudioBuffer&)> onSelected;
    AudioChunkHandler onChunk;
    std::function<void(int, Date)> onSwitchHeard;
    double rate = 0;
    int channels = 0;
    std::unique_ptr<media::Resampler> resampler;

    // The capture thread's own buffers, kept between calls.
    std::vector<std::vector<float>> planes;
    std::vector<const float*> pointers;
    std::vector<float> selected;
    std::vector<float> converted;
    ChunkAssembler assembler;

    // Shared with other threads.
    mutable std::mutex choiceLock;
    InputChoice chosen = InputChoice::input(0);
    std::optional<int> switchToken;
    std::atomic<std::uint64_t> buffers{0};
    std::atomic<std::uint64_t> soundBuffers{0};
    std::atomic<std::uint64_t> chunks{0};
    std::atomic<std::uint64_t> soundChunks{0};
    std::atomic<bool> running{false};
    std::atomic<bool> started{false};

    // Main executor only.
    MicSource* owner = nullptr;
    std::string opened;

    std::unique_ptr<pulse::RecordStream> stream;  // last: closed before the buffers go

    void prepare(int channelCount) {
        channels = channelCount;
        planes.assign(static_cast<std::size_t>(channelCount), {});
        for (auto& p : planes) p.reserve(kReservedFrames);
        pointers.assign(static_cast<std::size_t>(channelCount), nullptr);
        selected.reserve(kReservedFrames);
        converted.reserve(kReservedFrames);
    }

    void onData(const float* interleaved, std::size_t frames, int channelCount) {
        if (!running.load(std::memory_order_relaxed) || frames == 0 || channelCount != channels) return;
        const auto ch = static_cast<std::size_t>(channelCount);
        bool sound = false;
        for (std::size_t c = 0; c < ch; ++c) {
            auto& plane = planes[c];
            plane.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                float x = interleaved[i * ch + c];
                if (!std::isfinite(x)) x = 0;
                sound = sound || x != 0;
                plane[i] = x;
            }
            pointers[c] = plane.data();
        }
        buffers.fetch_add(1, std::memory_order_relaxed);
        if (sound) soundBuffers.fetch_add(1, std::memory_order_relaxed);
        if (onInput) onInput(AudioBuffer{pointers.data(), channelCount, frames, rate});

        InputChoice choice = InputChoice::input(0);
        std::optional<int> token;
        {
            std::lock_guard lock(choiceLock);
            choice = chosen;
            token = switchToken;
            switchToken.reset();
        }
        if (token && onSwitchHeard) onSwitchHeard(*token, std::chrono::system_clock::now());

        selected.resize(frames);
        if (choice.isMix()) {
            const float scale = 1.0f / static_cast<float>(ch);
            for (std::size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (std::size_t c = 0; c < ch; ++c) sum += planes[c][i];
                selected[i] = sum * scale;
            }
        } else {
            auto c = static_cast<std::size_t>(*choice.channel());
            const auto& plane = planes[c < ch ? c : 0];
            std::copy(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(frames), selected.begin());
        }
        if (onSelected) {
            const float* one = selected.data();
            onSelected(AudioBuffer{&one, 1, frames, rate});
        }

        converted.clear();
        resampler->process(selected.data(), frames, converted);
        assembler.push(converted.data(), converted.size(), [this](std::span<const float> chunk) {
            chunks.fetch_add(1, std::memory_order_relaxed);
            for (float x : chunk) {
                if (x != 0) {
                    soundChunks.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            }
            if (onChunk) onChunk(chunk);
        });
    }
};

MicSource::MicSource(std::optional<std::uint32_t> device, std::optional<std::string> uid, std::string name,
                     MainExecutor& executor, std::shared_ptr<pulse::Context> context)
    : device_(device),
      uid_(std::move(uid)),
      name_(std::move(name)),
      executor_(executor),
      context_(std::move(context)),
      capture_(std::make_shared<Capture>()) {
    capture_->owner = this;
}

MicSource::~MicSource() {
    stop();
    capture_->owner = nullptr;
}

void MicSource::choose(const InputChoice& choice, std::optional<int> switchToken) {
    std::lock_guard lock(capture_->choiceLock);
    capture_->chosen = choice;
    capture_->switchToken = switchToken;
}

InputChoice MicSource::chosen() const {
    std::lock_guard lock(capture_->choiceLock);
    return capture_->chosen;
}

std::optional<std::string> MicSource::openedDevice() const {
    if (capture_->opened.empty()) return std::nullopt;
    return capture_->opened;
}

double MicSource::deviceRate() const { return capture_->rate; }

void MicSource::startEngine() {
    if (capture_->started) return;
    std::shared_ptr<pulse::Context> context = context_;
    try {
        if (!context) context = pulse::Context::shared();
    } catch (const pulse::PulseError& e) {
        throw Error("Could not open " + name_ + ": " + e.description());
    }

    // The device by its id, else by its identifier (the id changes when a device comes back).
    std::optional<pulse::SourceInfo> info;
    try {
        if (device_) {
            info = context->source(*device_);
            if (info && uid_ && info->name != *uid_) info.reset();
            if (!info && uid_) info = context->source(*uid_);
            if (!info) throw Error(name_ + " is not connected.");
        } else {
            auto defaults = context->defaults();
            if (!defaults.source.empty()) info = context->source(defaults.source);
            // With no input at all the server names an output's monitor as its default source:
            // that is the computer's own sound, not an input.
            if (!info || info->isMonitor) throw Error("This computer has no audio input.");
        }
    } catch (const pulse::PulseError& e) {
        throw Error("Could not open " + name_ + ": " + e.description());
    }

    Capture& c = *capture_;
    c.onInput = onInput;
    c.onSelected = onSelected;
    c.onChunk = onChunk;
    c.onSwitchHeard = onSwitchHeard;
    c.rate = info->format.rate;
    c.prepare(info->format.channels);
    c.assembler.clear();
    try {
        c.resampler = std::make_unique<media::Resampler>(static_cast<int>(info->format.rate), kAudioSampleRate);
    } catch (const Error& e) {
        throw Error("Could not open " + name_ + ": " + e.description());
    }
    c.running = true;

    std::weak_ptr<Capture> weak = capture_;
    MainExecutor* executor = &executor_;
    try {
        pulse::Context::RecordSpec spec;
        spec.source = info->name;
        spec.rate = info->format.rate;
        spec.channels = info->format.channels;
        spec.name = "Cantavo: " + name_;
        Capture* raw = capture_.get();
        c.stream = context->record(
            spec, [raw](const float* data, std::size_t frames, int channels) { raw->onData(data, frames, channels); },
            [weak, executor](const std::string& reason) {
                if (auto capture = weak.lock()) capture->running = false;
                executor->post([weak, reason] {
                    auto capture = weak.lock();
                    if (!capture || !capture->owner || !capture->started) return;
                    MicSource* self = capture->owner;
                    std::string text = "The audio input " + self->name_ + " stopped: " + reason;
                    self->stop();
                    if (self->log) self->log(text);
                    if (self->onEnded) self->onEnded(text);
                });
            });
    } catch (const pulse::PulseError& e) {
        c.running = false;
        throw Error(e.description());
    }
    c.opened = info->name;
    c.started = true;
    if (log && c.rate != kAudioSampleRate) {
        log("Audio input: " + name_ + " opened at " + std::to_string(static_cast<int>(c.rate)) + " Hz, " +
            std::to_string(c.channels) + " ch");
    }
}

void MicSource::scheduleCheck(bool throughEngine) {
    if (checkTimer_) executor_.cancel(*checkTimer_);
    std::weak_ptr<Capture> weak = capture_;
    checkTimer_ = executor_.postAfter(Seconds(kNoSoundSeconds), [weak, throughEngine] {
        auto capture = weak.lock();
        if (!capture || !capture->owner || !capture->started) return;
        MicSource* self = capture->owner;
        self->checkTimer_.reset();
        std::uint64_t arrived = throughEngine ? capture->buffers.load() : capture->chunks.load();
        std::uint64_t sounding = throughEngine ? capture->soundBuffers.load() : capture->soundChunks.load();
        std::optional<std::string> text;
        if (arrived == 0) {
            text = "No sound reaches Cantavo from " + self->name_ + ". Check that it is connected and switched on.";
        } else if (sounding == 0) {
            text = self->name_ + " sends only silence. Check its cable, the input it uses and its gain.";
        }
        if (!text) return;
        if (self->log) self->log("Audio input: " + *text);
        if (self->onNoSound) self->onNoSound(*text);
    });
}

void MicSource::start(AudioChunkHandler handler) {
    onChunk = std::move(handler);
    startEngine();
    scheduleCheck(false);
}

void MicSource::stop() {
    if (checkTimer_) {
        executor_.cancel(*checkTimer_);
        checkTimer_.reset();
    }
    capture_->running = false;
    if (capture_->stream) {
        capture_->stream->stop();
        capture_->stream.reset();
    }
    capture_->started = false;
}

}  // namespace cantavo
