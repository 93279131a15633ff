#pragma once
#include <vector>

namespace cantavo {

// Scores audio for speech, one window of 512 samples (32 ms of 16 kHz mono) at a time. The
// detector keeps recurrent state from window to window until reset(). Neither call fails.
class VoiceDetector {
public:
    virtual ~VoiceDetector() = default;

    // The probability (0...1) that the window of 512 samples holds speech.
    virtual float speechProbability(const std::vector<float>& window) = 0;
    // Clears the recurrent state.
    virtual void reset() = 0;
};

}  // namespace cantavo
