/*
 * Adapts the shared level rule to the interface the captions gain expects, with the captions
 * tuning fixed here. The maker receives the gain's bounds later, when the rule is built, and from
 * then on calls go straight through to the one rule held inside.
 */
#include "worship/listening/CaptionsAutoLevel.h"

#include "worship/listening/WorshipAutoLevel.h"

namespace cantavo {

namespace {

class CaptionsRule final : public AutoLevelRule {
public:
    CaptionsRule(float lowerDb, float upperDb)
        : rule_(WorshipAutoLevel::Tuning::captions(), {lowerDb, upperDb}, lowerDb) {
        // Starting at the lower bound means the gain is only raised once enough active frames have
        // been heard.
        rule_.setGainDb(lowerDb);
    }

    Change process(std::span<const float> samples, bool adjusts) override {
        auto change = rule_.process(samples, adjusts);
        return {change.startDb, change.endDb};
    }
    float gainDb() const override { return rule_.gainDb(); }
    void setGainDb(float db) override { rule_.setGainDb(db); }
    void setBounds(float lowerDb, float upperDb, float ceilingFloorDb) override {
        rule_.setBounds({lowerDb, upperDb}, ceilingFloorDb);
    }
    std::optional<float> activeLevelDb() const override { return rule_.activeLevelDb(); }

private:
    WorshipAutoLevel rule_;
};

}  // namespace

AutoLevelRuleMaker captionsAutoLevel() {
    return [](float lowerDb, float upperDb) { return std::make_unique<CaptionsRule>(lowerDb, upperDb); };
}

}  // namespace cantavo
