/*
 * Scales each chunk of worship audio by either the operator's manual level or the gain the
 * automatic rule has reached. apply() works out the chunk's start and end gain under the lock,
 * remembers the end for the next chunk, and ramps the samples after the lock is released. The rule
 * measures in both modes, so its history is current when Auto is switched on. The setters only
 * change state; the sound follows with the next apply().
 */
#include "worship/listening/WorshipGain.h"

#include <algorithm>
#include <cmath>

#include "core/Settings.h"

namespace cantavo {

namespace {
constexpr WorshipAutoLevel::Range kRange{-24.0f, 24.0f};
float linearOf(float db) { return std::pow(10.0f, db / 20.0f); }
}  // namespace

float WorshipGain::clampDb(float db) {
    // std::clamp would hand a NaN back, so anything not finite becomes 0 dB, which is unity gain.
    if (!std::isfinite(db)) return 0;
    return std::clamp(db, kRange.lower, kRange.upper);
}

WorshipAutoLevel WorshipGain::makeRule(float gainDb) const {
    WorshipAutoLevel rule(WorshipAutoLevel::Tuning::worship(), kRange, 0.0f);
    rule.setGainDb(gainDb);
    return rule;
}

WorshipGain::WorshipGain(float manualDb, bool autoOn)
    : manualDb_(clampDb(manualDb)),
      auto_(autoOn),
      rule_(makeRule(autoOn ? 0.0f : manualDb_)),
      lastLinear_(autoOn ? 1.0f : linearOf(manualDb_)) {}

void WorshipGain::setManualDb(float db) {
    std::lock_guard lock(lock_);
    manualDb_ = clampDb(db);
}

void WorshipGain::setAuto(bool on) {
    std::lock_guard lock(lock_);
    // Setting Auto on again must stop here, or the gain it has reached would jump back to the
    // manual level.
    if (on == auto_) return;
    auto_ = on;
    // Auto starts from the level the operator had.
    if (on) rule_.setGainDb(manualDb_);
}

void WorshipGain::setAutoStart(float db) {
    std::lock_guard lock(lock_);
    autoStart_ = clampDb(db);
}

void WorshipGain::reset() {
    std::lock_guard lock(lock_);
    rule_ = makeRule(autoStart_);
    lastLinear_ = linearOf(auto_ ? autoStart_ : manualDb_);
}

std::vector<float> WorshipGain::apply(std::span<const float> samples) {
    float start = 1;
    float end = 1;
    {
        std::lock_guard lock(lock_);
        auto change = rule_.process(samples, auto_);
        if (auto_) {
            // The rule's peak clamp may put the start below where the last chunk ended, and the
            // lower of the two wins: after a chunk that ended at 6 dB (about 2.0), a clamp to 0 dB
            // starts this one at 1.0.
            start = std::min(linearOf(change.startDb), lastLinear_);
            end = linearOf(change.endDb);
        } else {
            start = lastLinear_;
            end = linearOf(manualDb_);
        }
        lastLinear_ = end;
    }
    return WorshipAutoLevel::ramp(samples, start, end);
}

WorshipGain::Snapshot WorshipGain::snapshot() const {
    std::lock_guard lock(lock_);
    Snapshot s;
    s.autoOn = auto_;
    s.db = auto_ ? rule_.gainDb() : manualDb_;
    s.ceilingDb = rule_.raiseCeilingDb();
    // An upward direction alone is not enough: from minFrames quiet frames on, the raise is no
    // longer reported.
    s.raising = auto_ && rule_.moving() > 0 && rule_.quietFrames() < rule_.tuning().minFrames;
    return s;
}

float WorshipGain::manualDb() const {
    std::lock_guard lock(lock_);
    return manualDb_;
}
bool WorshipGain::autoOn() const {
    std::lock_guard lock(lock_);
    return auto_;
}
float WorshipGain::autoStart() const {
    std::lock_guard lock(lock_);
    return autoStart_;
}
float WorshipGain::lastLinear() const {
    std::lock_guard lock(lock_);
    return lastLinear_;
}

std::string WorshipGain::storedKey(const std::optional<std::string>& input) {
    return std::string(kGainKeyPrefix) + input.value_or("default");
}

std::optional<float> WorshipGain::stored(const std::optional<std::string>& input, const Settings& settings) {
    // Only a stored number counts: a text, a list or a Boolean under the key is no stored level.
    const std::string key = storedKey(input);
    if (auto json = settings.jsonText(key); json && (*json == "true" || *json == "false")) return std::nullopt;
    auto value = settings.number(key);
    if (!value) return std::nullopt;
    // The number is returned as stored; the constructor and setManualDb() bring it into range.
    return static_cast<float>(*value);
}

bool WorshipGain::savedAuto(const Settings& settings) {
    // Only a stored Boolean counts: anything else is taken as absent, and Auto is on.
    return settings.jsonText(kAutoKey) != "false";
}

}  // namespace cantavo
