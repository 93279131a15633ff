#pragma once
// The voice-activity model on Linux: WebRTC's voice activity detector, through the audio
// processing module of libwebrtc-audio-processing (the detector's own C functions are not part of
// that package's headers).
//
// The detector decides per 10 ms frame whether it holds voice. A window's speech probability is
// made from those decisions:
//   1. The audio is cut into 10 ms frames (160 samples) continuously across windows; a window
//      scores the frames that end inside it (3 or 4), so the frames keep their place in the stream.
//   2. share = voiced frames / scored frames; frames of the first 100 ms after a reset count as
//      unvoiced, since the detector calls almost any sound voice while it learns the noise floor.
//   3. probability = (share + previous probability) / 2, starting from 0 after a reset: a single
//      voiced or silent frame moves the probability by at most a step, a whole voiced window takes
//      it from silence to 0.5.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

class WebRtcVoiceActivity : public VoiceActivityModel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::size_t kFrameSamples = 160;  // 10 ms
    static constexpr int kWarmUpFrames = 10;           // 100 ms

    // Throws Error when the library cannot set up its detector.
    WebRtcVoiceActivity();
    ~WebRtcVoiceActivity() override;
    WebRtcVoiceActivity(const WebRtcVoiceActivity&) = delete;
    WebRtcVoiceActivity& operator=(const WebRtcVoiceActivity&) = delete;

    float processChunk(std::span<const float> window) override;
    void resetState() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo
