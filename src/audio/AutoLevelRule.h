#pragma once
// The automatic level a gain adds on top of its manual level, as the captions input gain sees it.
// The rule itself lives with worship's listening, which tunes one rule for both; the gain is given
// a maker of fresh rules when it is built, so that audio capture does not depend on worship.
//
// A rule is a plain value with no lock: its owner serialises access.
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace cantavo {

class AutoLevelRule {
public:
    struct Change {
        float startDb;  // the gain at the start of the chunk
        float endDb;    // the gain at its end
    };

    virtual ~AutoLevelRule() = default;

    // Feeds one chunk through the rule. With `adjusts` false the gain stays where it is, but the
    // chunk is still measured.
    virtual Change process(std::span<const float> samples, bool adjusts) = 0;
    virtual float gainDb() const = 0;
    virtual void setGainDb(float db) = 0;
    // New bounds for the gain: it moves between `lowerDb` and `upperDb`, and the peak ceiling never
    // holds it below `ceilingFloorDb`.
    virtual void setBounds(float lowerDb, float upperDb, float ceilingFloorDb) = 0;
    // The level of the speech heard, in dB; none until enough was measured.
    virtual std::optional<float> activeLevelDb() const = 0;
};

// Makes a fresh rule whose gain moves between `lowerDb` and `upperDb` and starts at `lowerDb`.
using AutoLevelRuleMaker = std::function<std::unique_ptr<AutoLevelRule>(float lowerDb, float upperDb)>;

}  // namespace cantavo
