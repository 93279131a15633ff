#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

// One judgement of the incoming sound, with the operator-facing reason.
struct SoundAssessment {
    enum class Verdict { good, fair, poor, noSignal };

    Verdict verdict = Verdict::good;
    std::optional<std::string> reason;  // absent exactly for good
    float speechDb = -140;              // 90th percentile of the 50 ms frame levels
    float noiseDb = -140;               // 10th percentile
    std::optional<int> humHz;           // 50 or 60
    std::optional<int> clippingInput;   // input number, from 1
    bool silentFirstInput = false;      // the listened input is silent while another has sound
    int listenedInput = 1;
    std::optional<int> soundInput;  // the input with sound, when the verdict comes from a silent input
    std::optional<int> feedbackHz;  // a current or recent howl, whole Hz

    float snrDb() const { return speechDb - noiseDb; }
    bool operator==(const SoundAssessment&) const = default;
};

// "good", "fair", "poor", "noSignal".
std::string_view rawValue(SoundAssessment::Verdict verdict);
template <>
std::optional<SoundAssessment::Verdict> fromRaw<SoundAssessment::Verdict>(std::string_view raw);

}  // namespace cantavo
