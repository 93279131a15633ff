#pragma once
#include <cstdint>
#include <string>

namespace cantavo {

// Where the enhanced recognizer reports the cost of its model calls and the languages it detected
// for single segments, when the captioning run it serves is timed (a replay run with its timing
// option): the pipeline's timing recorder implements it and reaches the recognizer with the run
// (Recognizer::beginRun); a run without one reports nothing. Implementations guard themselves with
// their own lock.
class DecodeTimings {
public:
    // One decoded segment whose language the recognizer detected.
    struct Detection {
        float start = 0;  // seconds within the utterance
        float end = 0;
        float logprob = 0;
        float noSpeech = 0;
        std::string text{};
        std::int64_t fromEnd = 0;   // segments of the decode that follow this one
        std::int64_t segments = 0;  // segments of the decode
        std::string language{};
        float korean = 0;   // probability of Korean
        float english = 0;  // probability of English
        std::int64_t utterance = 0;
        bool operator==(const Detection&) const = default;
    };

    virtual ~DecodeTimings() = default;
    virtual void countTranscription(double milliseconds) = 0;
    virtual void countDetection(double milliseconds) = 0;
    virtual void addDetection(Detection detection) = 0;
};

}  // namespace cantavo
