#pragma once
#include <memory>
#include <vector>

#include "engines/VoiceDetector.h"

namespace cantavo {

class VoiceActivityModel;

// The system's voice detector: the loaded voice-activity model, asked window by window.
struct SileroVoiceDetector : VoiceDetector {
    explicit SileroVoiceDetector(std::shared_ptr<VoiceActivityModel> model) : model(std::move(model)) {}

    float speechProbability(const std::vector<float>& window) override;
    void reset() override;

    std::shared_ptr<VoiceActivityModel> model;
};

}  // namespace cantavo
