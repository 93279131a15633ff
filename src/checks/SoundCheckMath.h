#pragma once
#include <optional>
#include <span>
#include <string>

#include "checks/SoundAssessment.h"

// The pure computations of the sound check. Stateless; callable from any thread.
namespace cantavo::SoundCheckMath {

// The level in dB relative to full scale of a root-mean-square amplitude, floored at 1e-7
// (−140 dB); an amplitude that is not a number reads −140 dB.
float levelDb(double rms);

// The element at index round(p × (n − 1)) of the values sorted ascending; −140 for no values.
// A value that is not a number counts as −140.
float percentile(std::span<const float> values, float p);
// The same, reordering the given values instead of copying them (for the audio thread).
float percentileInPlace(std::span<float> values, float p);

// Judges frame levels: speech = 90th percentile, noise = 10th, then the first rule that applies
// (silent listened input, no signal, feedback, clipping, noisy, quiet, some noise, hum, good).
SoundAssessment assess(std::span<const float> levels, std::optional<int> humHz, std::optional<int> clippingInput,
                       bool silentFirstInput, int listenedInput, std::optional<int> soundInput,
                       std::optional<int> feedbackHz);
// The same rule for speech and noise levels already taken from the frames.
SoundAssessment assessLevels(float speechDb, float noiseDb, std::optional<int> humHz, std::optional<int> clippingInput,
                             bool silentFirstInput, int listenedInput, std::optional<int> soundInput,
                             std::optional<int> feedbackHz);

// The share (0...1) of a block's energy at the first three harmonics of `base` Hz (Goertzel);
// a pure tone at one of them gives about 1. 0 for fewer than two samples or no energy.
float harmonicShare(std::span<const float> block, float base, float rate);

// Mains hum by majority of votes (50, 60 or none): more than two votes present, present votes at
// least half of all, and 50 only when fewer say 60 than 50.
std::optional<int> humMajority(std::span<const std::optional<int>> votes);

// "60 Hz", "990 Hz", "1.0 kHz", "2.5 kHz": to the nearest 10 Hz, in kHz from 1 kHz up.
std::string frequencyText(double hz);

}  // namespace cantavo::SoundCheckMath
