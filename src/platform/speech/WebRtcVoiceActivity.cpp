/*
 * Scores speech by gathering samples into a fixed frame and running WebRTC's audio processing each
 * time the frame fills. The constructor creates the processor and switches on its voice detection
 * before initialize(), which resetState() reuses to begin a new stream. The partial frame, warm-up
 * count and last probability carry over between processChunk calls, so windows must arrive in
 * stream order and separate streams need separate instances or a reset.
 */
#include "platform/speech/WebRtcVoiceActivity.h"

#include <array>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "core/Error.h"

namespace cantavo {
namespace {

// The most selective setting: the least noise taken for voice.
constexpr auto kLikelihood = webrtc::VoiceDetection::kVeryLowLikelihood;

void check(int result, const char* step) {
    if (result != webrtc::AudioProcessing::kNoError)
        throw Error(std::string("The voice detector could not ") + step + " (WebRTC error " + std::to_string(result) +
                    ").");
}

}  // namespace

struct WebRtcVoiceActivity::Impl {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    std::array<float, kFrameSamples> frame{};
    std::array<float, kFrameSamples> output{};
    std::size_t filled = 0;  // samples of the current frame
    int framesSinceReset = 0;
    float probability = 0;

    void initialize() {
        check(apm->Initialize(kSampleRate, kSampleRate, kSampleRate, webrtc::AudioProcessing::kMono,
                              webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono),
              "start");
        // Old samples may stay in the frame, since 160 new ones overwrite them before it is
        // processed again.
        filled = 0;
        framesSinceReset = 0;
        probability = 0;
    }

    // The detector's decision on the full frame.
    bool voiced() {
        const float* source[] = {frame.data()};
        float* destination[] = {output.data()};
        int result = apm->ProcessStream(source, kFrameSamples, kSampleRate, webrtc::AudioProcessing::kMono, kSampleRate,
                                        webrtc::AudioProcessing::kMono, destination);
        // Tested before the increment, so frames 0 to 9 are held back and the eleventh is the
        // first that can count. They still pass through ProcessStream, which lets the detector
        // adapt.
        bool warmingUp = framesSinceReset < kWarmUpFrames;
        ++framesSinceReset;
        // A processing error counts as unvoiced instead of throwing.
        return result == webrtc::AudioProcessing::kNoError && !warmingUp && apm->voice_detection()->stream_has_voice();
    }
};

WebRtcVoiceActivity::WebRtcVoiceActivity() : impl_(std::make_unique<Impl>()) {
    webrtc::Config config;
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    impl_->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!impl_->apm) throw Error("The voice detector could not be created.");
    check(impl_->apm->voice_detection()->Enable(true), "be switched on");
    check(impl_->apm->voice_detection()->set_likelihood(kLikelihood), "be set up");
    impl_->initialize();
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
WebRtcVoiceActivity::~WebRtcVoiceActivity() = default;

float WebRtcVoiceActivity::processChunk(std::span<const float> window) {
    Impl& d = *impl_;
    int scored = 0, voiced = 0;
    for (float sample : window) {
        d.frame[d.filled++] = sample;
        if (d.filled < kFrameSamples) continue;
        // From an empty frame, a 512-sample window scores 3 frames and leaves 32 samples; the
        // fifth such window starts with 128 and scores 4.
        d.filled = 0;
        ++scored;
        if (d.voiced()) ++voiced;
    }
    // A window shorter than a frame scores nothing and leaves the probability as it was.
    if (scored > 0) {
        float share = static_cast<float>(voiced) / static_cast<float>(scored);
        d.probability = (share + d.probability) / 2;
    }
    return d.probability;
}

void WebRtcVoiceActivity::resetState() { impl_->initialize(); }

}  // namespace cantavo
