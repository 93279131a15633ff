/*
 * Turns the levels of the audio frames into a verdict with a one-sentence reason for the operator.
 * The frame levels are reduced to two numbers, a loud one taken as speech and a low one taken as
 * noise, and a chain of rules then reports the first fault it meets. Callers that already have
 * both numbers can enter at that chain directly. The hum helpers work in two stages: the share of
 * energy at a base frequency and its harmonics for one block, then a majority over votes. No state
 * is kept between calls, so the order of calls does not matter.
 */
#include "checks/SoundCheckMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace cantavo::SoundCheckMath {
namespace {

// v rounded half away from zero, as the texts print it.
std::string whole(float v) { return std::to_string(std::lround(v)); }

}  // namespace

// The comparison is false for NaN as well as for zero, so both take the floor and the logarithm
// stays finite. An rms of 0.1 gives -20 dB.
float levelDb(double rms) { return static_cast<float>(20.0 * std::log10(rms > 1e-7 ? rms : 1e-7)); }

float percentileInPlace(std::span<float> values, float p) {
    if (values.empty()) return -140;
    // A level that is not a number (from broken samples) is silence; it must not reach the sort.
    for (float& v : values) {
        if (std::isnan(v)) v = -140;
    }
    // With 11 values and p = 0.9 the index is round(0.9 × 10) = 9, the second largest. The clamp
    // keeps the index inside the span even when p lies outside 0...1.
    const auto n = static_cast<long>(values.size());
    const long index = std::clamp(std::lround(p * static_cast<float>(n - 1)), 0L, n - 1);
    auto at = values.begin() + index;
    // Puts just this one element where a full sort would, which is cheaper than sorting. The other
    // values are left in an unspecified order.
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

float percentile(std::span<const float> values, float p) {
    std::vector<float> copy(values.begin(), values.end());
    return percentileInPlace(copy, p);
}

SoundAssessment assess(std::span<const float> levels, std::optional<int> humHz, std::optional<int> clippingInput,
                       bool silentFirstInput, int listenedInput, std::optional<int> soundInput,
                       std::optional<int> feedbackHz) {
    std::vector<float> copy(levels.begin(), levels.end());
    const float speech = percentileInPlace(copy, 0.9f);
    // The first call has already reordered the copy, which does no harm: the selection depends on
    // the values, not on their order. With no levels both results are -140, which reads as no
    // signal unless the listened input is flagged as silent.
    const float noise = percentileInPlace(copy, 0.1f);
    return assessLevels(speech, noise, humHz, clippingInput, silentFirstInput, listenedInput, soundInput, feedbackHz);
}

SoundAssessment assessLevels(float speechDb, float noiseDb, std::optional<int> humHz, std::optional<int> clippingInput,
                             bool silentFirstInput, int listenedInput, std::optional<int> soundInput,
                             std::optional<int> feedbackHz) {
    using V = SoundAssessment::Verdict;
    SoundAssessment a;
    a.speechDb = speechDb;
    a.noiseDb = noiseDb;
    a.humHz = humHz;
    a.clippingInput = clippingInput;
    a.silentFirstInput = silentFirstInput;
    a.listenedInput = listenedInput;
    a.feedbackHz = feedbackHz;
    const float snr = speechDb - noiseDb;

    // Must come before the level rules: a silent listened input would otherwise match the
    // no-signal rule, and the operator would not learn that another input has sound.
    if (silentFirstInput) {
        const std::string listened = std::to_string(listenedInput);
        const std::string other = soundInput ? "Input " + std::to_string(*soundInput) : "another input";
        const std::string choose = soundInput ? other : "the input with sound";
        a.verdict = V::poor;
        a.reason = "Input " + listened + " is silent but " + other + " has sound. The captions hear input " + listened +
                   ": move the microphone there, or choose " + choose + " under Audio Input.";
        // Stored under this rule alone; with the other verdicts the field keeps its default even
        // when the caller passed a value.
        a.soundInput = soundInput;
    } else if (speechDb < -60) {
        a.verdict = V::noSignal;
        a.reason = "No signal: check the cable, the input and its gain.";
    } else if (feedbackHz) {
        a.verdict = V::poor;
        a.reason = "Feedback (howling) near " + frequencyText(*feedbackHz) +
                   ": lower that microphone or speaker at the sound desk, or cut that frequency.";
    } else if (clippingInput) {
        a.verdict = V::poor;
        a.reason = "Input " + std::to_string(*clippingInput) + " is clipping: lower its gain.";
    } else if (snr < 10) {
        a.verdict = V::poor;
        a.reason = "Noisy, or music: the loud parts are only " + whole(snr) +
                   " dB above the background. For speech, move the microphone closer or use the sound desk's feed.";
    } else if (speechDb < -40) {
        a.verdict = V::fair;
        a.reason = "Quiet: speech at " + whole(speechDb) + " dB. Raise the input gain.";
    } else if (snr < 18) {
        // Speech at -30 dB over noise at -45 dB gives 15 dB and lands here as fair; from 18 dB up
        // just the hum rule can still lower the verdict.
        a.verdict = V::fair;
        a.reason = "Some background noise: speech is " + whole(snr) + " dB above it.";
    } else if (humHz) {
        a.verdict = V::fair;
        a.reason = std::to_string(*humHz) + " Hz hum in the background: check the cable and grounding.";
    } else {
        a.verdict = V::good;
    }
    return a;
}

float harmonicShare(std::span<const float> block, float base, float rate) {
    const std::size_t n = block.size();
    if (n < 2) return 0;
    double energy = 0;
    for (float x : block) energy += static_cast<double>(x) * x;
    // Written as a negation so that a NaN energy also returns 0 instead of reaching the division.
    if (!(energy > 0)) return 0;
    double total = 0;
    for (int h = 1; h <= 3; ++h) {
        // The one coefficient the Goertzel recurrence needs for this harmonic; the inner loop then
        // carries two state values and needs no sine or cosine per sample.
        const double c = 2.0 * std::cos(2.0 * std::numbers::pi * h * base / rate);
        double s1 = 0, s2 = 0;
        for (float x : block) {
            const double s = c * s1 - s2 + x;
            s2 = s1;
            s1 = s;
        }
        // The squared magnitude at this frequency, computed from the last two states.
        total += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    // A sine of amplitude A over n samples has energy nA²/2 and squared magnitude (nA/2)², which
    // is 0.5 × n × energy, so a pure tone comes to about 1. In short blocks the harmonics overlap
    // and can add up to more, hence the cap.
    return static_cast<float>(std::min(1.0, total / (0.5 * static_cast<double>(n) * energy)));
}

std::optional<int> humMajority(std::span<const std::optional<int>> votes) {
    int present = 0, fifty = 0, sixty = 0;
    for (const auto& vote : votes) {
        if (!vote) continue;
        ++present;
        if (*vote == 50) ++fifty;
        if (*vote == 60) ++sixty;
    }
    // Three votes present out of five pass, since 6 >= 5; three out of seven do not, since 6 < 7.
    // A tie between 50 and 60 gives 60.
    if (present > 2 && 2 * static_cast<std::size_t>(present) >= votes.size()) return sixty < fifty ? 50 : 60;
    return std::nullopt;
}

std::string frequencyText(double hz) {
    const double tens = std::round(hz / 10) * 10;
    // Tests the rounded value, so 994 prints as "990 Hz" while 995 rounds to 1000 and prints as
    // "1.0 kHz" rather than "1000 Hz".
    if (tens < 999) return std::to_string(static_cast<long long>(tens)) + " Hz";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000);
    return text;
}

}  // namespace cantavo::SoundCheckMath
