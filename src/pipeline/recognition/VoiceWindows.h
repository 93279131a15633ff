#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engines/VoiceDetector.h"
#include "pipeline/recognition/UtteranceSegmenter.h"

namespace cantavo {

// What one voice-detector window did.
struct VoiceWindow {
    enum class Outcome {
        none,
        cut,            // the segmenter ended the utterance after this window
        idle,           // no utterance has begun for the segmenter's idleWindowsToReset windows
        speechStarted,  // the utterance's speech began in this window
    };

    std::int64_t firstSample = 0;  // position of the window's first sample since the start of the run
    float probability = 0;
    bool speech = false;         // the probability reached the segmenter's threshold
    bool detectorReset = false;  // the detector's recurrent state was cleared after scoring this window
    Outcome outcome = Outcome::none;

    bool operator==(const VoiceWindow&) const = default;
};

// Cuts leveled audio into the voice detector's windows of 512 samples, in input order, whatever the
// chunk lengths, scores each one and hands the probability to the utterance segmenter. At most 511
// samples wait for the next chunk. After more than 155 windows without speech while no utterance
// has begun (at the 156th, 4.992 s) it clears the detector's recurrent state and counts again.
//
// The caller acts on each window as it comes (finalizing at a cut, discarding an idle session),
// before the next window is examined; an action may reset the segmenter.
class VoiceWindows {
public:
    static constexpr std::size_t kWindowSamples = 512;
    static constexpr int kWindowsBeforeDetectorReset = 155;

    // Appends the chunk and examines every whole window now waiting, calling onWindow(VoiceWindow)
    // for each. `endSample` is the position just after the chunk.
    template <class OnWindow>
    void examine(std::span<const float> chunk, std::int64_t endSample, VoiceDetector& voice,
                 UtteranceSegmenter& segmenter, OnWindow&& onWindow) {
        append(chunk);
        while (buffer_.size() - taken_ >= kWindowSamples) onWindow(next(endSample, voice, segmenter));
        keepRest();
    }

    // Empties the window buffer (keeping its capacity) and the count of windows without speech.
    void clear();

    std::size_t buffered() const { return buffer_.size() - taken_; }
    int windowsWithoutSpeech() const { return windowsWithoutSpeech_; }

private:
    void append(std::span<const float> chunk);
    VoiceWindow next(std::int64_t endSample, VoiceDetector& voice, UtteranceSegmenter& segmenter);
    void keepRest();

    std::vector<float> buffer_;
    std::size_t taken_ = 0;      // samples at the front already examined
    std::vector<float> window_;  // the window being scored
    int windowsWithoutSpeech_ = 0;
};

}  // namespace cantavo
