/*
 * Scales captions audio by a manual level, or by an automatic rule whose gain starts at that level
 * and may rise to 24 dB. Setters change the level and the rule under one lock; apply() picks the
 * start and end factors under the same lock, then computes the samples outside it. The last
 * applied factor is kept between chunks so that the next automatic ramp can begin from it. Log
 * lines draw on the samples counted by apply() and the rule's current gain.
 */
#include "audio/InputGain.h"

#include <algorithm>
#include <cmath>

#include "audio/GainRamp.h"
#include "core/Settings.h"

namespace cantavo {

namespace {

constexpr float kMaxDb = 24;
float linearOf(float db) { return std::pow(10.0f, db / 20.0f); }

// Stands in when the gain was given no automatic level: the gain stays at the manual level.
class FixedLevel final : public AutoLevelRule {
public:
    explicit FixedLevel(float db) : db_(db) {}
    Change process(std::span<const float>, bool) override { return {db_, db_}; }
    float gainDb() const override { return db_; }
    void setGainDb(float db) override { db_ = db; }
    // Nothing to bound: setDb() follows this call with setGainDb(), which moves the fixed level to
    // the new manual level.
    void setBounds(float, float, float) override {}
    std::optional<float> activeLevelDb() const override { return std::nullopt; }

private:
    float db_;
};

std::vector<float> scaled(std::span<const float> chunk, float factor) {
    std::vector<float> out(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        float x = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
        out[i] = factor == 1.0f ? x : std::clamp(x * factor, -1.0f, 1.0f);
    }
    return out;
}

}  // namespace

float InputGain::clampDb(float db) {
    // Tested first because std::clamp would let NaN through.
    if (!std::isfinite(db)) return 0;
    return std::clamp(db, -kMaxDb, kMaxDb);
}

// Takes no lock: the constructor needs none and the other callers already hold it. The constructor
// calls it while initialising members, so db_ and makeRule_ must stay declared before rule_.
std::unique_ptr<AutoLevelRule> InputGain::freshRule() const {
    std::unique_ptr<AutoLevelRule> rule;
    if (makeRule_) rule = makeRule_(db_, kMaxDb);
    if (!rule) rule = std::make_unique<FixedLevel>(db_);
    rule->setGainDb(db_);
    return rule;
}

InputGain::InputGain(float db, bool autoOn, AutoLevelRuleMaker autoLevel)
    : db_(clampDb(db)),
      linear_(linearOf(db_)),
      auto_(autoOn),
      makeRule_(std::move(autoLevel)),
      rule_(freshRule()),
      lastLinear_(linear_) {}

void InputGain::setDb(float db) {
    std::lock_guard lock(lock_);
    // Read before db_ changes. With the manual level at 6 dB and the rule at 10, 4 dB is added; a
    // new level of 22 would give 26, which the clamp below holds at 24.
    float added = rule_->gainDb() - db_;
    db_ = clampDb(db);
    linear_ = linearOf(db_);
    // The automatic level keeps what it adds, on top of the new manual level.
    rule_->setBounds(db_, kMaxDb, db_);
    rule_->setGainDb(std::clamp(db_ + added, db_, kMaxDb));
}

float InputGain::db() const {
    std::lock_guard lock(lock_);
    return db_;
}

float InputGain::linear() const {
    std::lock_guard lock(lock_);
    return linear_;
}

std::vector<float> InputGain::apply(std::span<const float> chunk, bool holds) {
    float start = 1;
    float end = 1;
    {
        std::lock_guard lock(lock_);
        if (!auto_) {
            // Kept up to date while the automatic level is off, so that switching it on ramps from
            // the factor last applied.
            lastLinear_ = linear_;
            start = end = linear_;
        } else {
            if (holds) {
                start = lastLinear_;
                end = linearOf(rule_->gainDb());
            } else {
                auto change = rule_->process(chunk, true);
                // The lower factor wins: after the manual level rises from 0 to 6 dB, the ramp
                // still begins at 1 instead of jumping to about 2.
                start = std::min(linearOf(change.startDb), lastLinear_);
                end = linearOf(change.endDb);
            }
            lastLinear_ = end;
            samplesSinceLine_ += static_cast<std::int64_t>(chunk.size());
        }
    }
    if (start == end) return scaled(chunk, start);
    return rampGain(chunk, start, end);
}

std::vector<float> InputGain::applyLevel(std::span<const float> chunk) const { return scaled(chunk, linear()); }

InputGain::AutoState InputGain::autoState() const {
    std::lock_guard lock(lock_);
    AutoState state;
    state.on = auto_;
    if (auto_) {
        state.heardDb = rule_->activeLevelDb();
        state.addedDb = rule_->gainDb() - db_;
    }
    return state;
}

bool InputGain::isAuto() const {
    std::lock_guard lock(lock_);
    return auto_;
}

void InputGain::setAuto(bool on) {
    std::lock_guard lock(lock_);
    if (on == auto_) return;
    auto_ = on;
    rule_ = freshRule();
    samplesSinceLine_ = 0;
    loggedAddedDb_ = 0;
}

void InputGain::reset() {
    std::lock_guard lock(lock_);
    rule_ = freshRule();
    lastLinear_ = linear_;
    samplesSinceLine_ = 0;
    loggedAddedDb_ = 0;
}

std::optional<std::string> InputGain::takeLogLine() {
    std::lock_guard lock(lock_);
    if (!auto_ || samplesSinceLine_ < kLogSamples) return std::nullopt;
    float added = rule_->gainDb() - db_;
    bool moved = std::fabs(added - loggedAddedDb_) >= kLogMoveDb;
    // Without this, a return from 1.5 dB to 0 would go unlogged, being a move of less than 3 dB.
    bool backToZero = added == 0 && loggedAddedDb_ != 0;
    // The count is left as it is, so a line can come as soon as the gain has moved enough.
    if (!moved && !backToZero) return std::nullopt;
    loggedAddedDb_ = added;
    samplesSinceLine_ = 0;
    return autoLine(added, rule_->activeLevelDb(), db_);
}

std::string InputGain::autoLine(float addedDb, std::optional<float> heardDb, float levelDb) {
    std::string line = "Captions auto level: adds " + label(addedDb);
    if (heardDb) line += ", hears " + label(*heardDb);
    line += ", Level " + label(levelDb);
    return line;
}

std::string InputGain::label(float db) {
    long n = std::isfinite(db) ? std::lround(db) : 0;
    // Tested after rounding, so that -0.4 gives 0 dB without a sign; 2.5 gives +3 dB.
    if (n == 0) return "0 dB";
    std::string text = n > 0 ? "+" : "\u2212";  // the minus sign, never a hyphen
    text += std::to_string(n > 0 ? n : -n);
    text += " dB";
    return text;
}

bool InputGain::savedAuto(const Settings& settings) {
    // Only a stored Boolean counts; the store's number-to-Boolean reading does not apply here.
    return settings.jsonText(kAutoKey) != "false";
}

}  // namespace cantavo
