#pragma once
// The captions input gain, applied to every chunk of an Audio Input session (and by replay): a
// manual level from -24 to +24 dB, and optionally the automatic level, which adds gain on top of
// the manual level for a quiet feed (the captions tuning of the automatic level rule). The audio
// thread applies it; the main actor sets it and reads its state. Guarded by its own lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/AutoLevelRule.h"

namespace cantavo {

class Settings;

class InputGain {
public:
    static constexpr const char* kAutoKey = "captionsAutoLevel";
    static constexpr std::int64_t kLogSamples = 160'000;  // 10 s between automatic-level lines
    static constexpr float kLogMoveDb = 3;

    struct AutoState {
        bool on = false;
        std::optional<float> heardDb;  // the speech level heard; none until enough frames were measured
        float addedDb = 0;             // what the automatic level adds over the manual level (0 when off)
        bool operator==(const AutoState&) const = default;
    };

    // `autoLevel` makes the automatic level's rule (the captions tuning); without one the
    // automatic level adds nothing.
    InputGain(float db, bool autoOn, AutoLevelRuleMaker autoLevel);

    // The manual level: clamped to -24...+24 dB; a value that is not finite becomes 0.
    void setDb(float db);
    float db() const;
    // 10^(db/20) of the manual level.
    float linear() const;

    // The chunk with the gain applied. With the automatic level on, the rule measures the chunk and
    // adapts (or, when `holds`, keeps its gain without measuring) and the gain ramps from the
    // previous factor to the new one across the chunk; otherwise the manual level (applyLevel).
    std::vector<float> apply(std::span<const float> chunk, bool holds);
    // The manual level applied to one chunk, clipped to -1...1 (unchanged at 0 dB).
    std::vector<float> applyLevel(std::span<const float> chunk) const;

    AutoState autoState() const;
    bool isAuto() const;
    // Switches the automatic level; a change starts the rule afresh.
    void setAuto(bool on);
    // Starts the rule afresh and puts the applied gain back at the manual level.
    void reset();

    // With the automatic level on, once at least 160,000 samples passed since the last line and
    // the added gain moved by 3 dB or more since the last logged value (or came back to 0): the
    // line; otherwise none.
    std::optional<std::string> takeLogLine();
    static std::string autoLine(float addedDb, std::optional<float> heardDb, float levelDb);

    // "+6 dB", "0 dB", "−3 dB" (U+2212): rounded to a whole number, halves away from zero.
    static std::string label(float db);
    // The stored automatic-level switch; on when absent or not a Boolean.
    static bool savedAuto(const Settings& settings);
    static float clampDb(float db);

private:
    std::unique_ptr<AutoLevelRule> freshRule() const;

    mutable std::mutex lock_;
    float db_ = 0;
    float linear_ = 1;
    bool auto_ = false;
    AutoLevelRuleMaker makeRule_;
    std::unique_ptr<AutoLevelRule> rule_;
    float lastLinear_ = 1;
    std::int64_t samplesSinceLine_ = 0;
    float loggedAddedDb_ = 0;
};

}  // namespace cantavo
