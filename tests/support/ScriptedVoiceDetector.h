#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "engines/VoiceDetector.h"

namespace cantavo::testing {

// A voice detector that answers from a table: the n-th window examined gets the n-th probability
// (`after` once the table is used up). It notes how many windows it saw and when it was reset.
class ScriptedVoiceDetector : public VoiceDetector {
public:
    explicit ScriptedVoiceDetector(std::vector<float> probabilities, float after = 0)
        : probabilities_(std::move(probabilities)), after_(after) {}

    float speechProbability(std::span<const float> window) override {
        windowSizes.push_back(window.size());
        firstSamples.push_back(window.empty() ? 0.0f : window.front());
        const std::size_t n = windows++;
        return n < probabilities_.size() ? probabilities_[n] : after_;
    }
    void reset() override { resets.push_back(windows); }

    std::size_t windows = 0;
    std::vector<std::size_t> windowSizes;
    std::vector<float> firstSamples;  // the first sample value of each window
    // For each reset, how many windows had been examined before it.
    std::vector<std::size_t> resets;

private:
    std::vector<float> probabilities_;
    float after_;
};

// Probabilities built run by run: Script().speech(40).silence(30) ...
class Script {
public:
    Script& speech(int windows, float p = 0.9f) { return add(windows, p); }
    Script& silence(int windows, float p = 0.1f) { return add(windows, p); }
    Script& add(int windows, float p) {
        probabilities.insert(probabilities.end(), static_cast<std::size_t>(windows), p);
        return *this;
    }
    std::vector<float> probabilities;
};

}  // namespace cantavo::testing
