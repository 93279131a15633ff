#pragma once
#include <string>
#include <vector>

namespace cantavo {

// One decoded segment of the enhanced recognizer: seconds from the start of the decoded audio,
// its text, its average token log-probability and its no-speech probability.
struct EnhancedWhisperSegment {
    float start = 0;
    float end = 0;
    std::string text;
    float logprob = 0;
    float noSpeech = 0;
    bool operator==(const EnhancedWhisperSegment&) const = default;
};

// One decode of a piece of audio by the enhanced recognizer.
struct EnhancedWhisperDecode {
    std::string text;      // the cleaned text of all segments
    bool passed = true;    // every segment passed the quality checks
    std::string language;  // the code the runtime reported; "" when it gave none
    std::vector<EnhancedWhisperSegment> segments;
    float logprob = 0;  // the mean of the segments' log-probabilities; 0 without segments
    bool operator==(const EnhancedWhisperDecode&) const = default;
};

}  // namespace cantavo
