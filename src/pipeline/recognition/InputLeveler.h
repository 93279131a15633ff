#pragma once
#include <span>

namespace cantavo {

// A peak limiter at the front of recognition: scales samples down while their level envelope is
// above the target, so that what the voice detector and the recognizer get never peaks above it.
// The envelope follows a peak at once and falls with a time constant of `releaseSeconds`; it is
// carried from chunk to chunk for the life of the leveler, across runs. All arithmetic is 32-bit.
struct InputLeveler {
    static constexpr float kTarget = 0.5f;
    static constexpr float kRaisedTarget = 0.9f;

    float target = kTarget;
    float releaseSeconds = 0.5f;
    float sampleRate = 16000;
    float envelope = 0;

    // Levels the chunk in place and returns the smallest gain applied (1 when none). `raised`: the
    // operator's input gain amplifies now, which allows peaks up to 0.9 instead of 0.5.
    float level(std::span<float> chunk, bool raised);
};

}  // namespace cantavo
