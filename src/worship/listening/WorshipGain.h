#pragma once
// The gain of worship mode, applied to every worship chunk before the listener and the level
// meter: a manual level from -24 to +24 dB kept per input device, or Auto, where the worship
// tuning of the automatic level rule moves it. The audio thread calls apply(); the main actor
// sets the level, Auto and the start of Auto, resets it and takes snapshots.
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "worship/listening/WorshipAutoLevel.h"

namespace cantavo {

class Settings;

class WorshipGain {
public:
    static constexpr const char* kGainKeyPrefix = "worshipGainDb.";
    static constexpr const char* kAutoKey = "worshipAutoLevel";

    struct Snapshot {
        bool autoOn = false;
        float db = 0;         // the gain now: the rule's when Auto is on, else the manual level
        float ceilingDb = 0;  // the highest gain Auto may raise to now
        bool raising = false;
        bool operator==(const Snapshot&) const = default;
    };

    WorshipGain(float manualDb, bool autoOn);

    void setManualDb(float db);
    void setAuto(bool on);
    void setAutoStart(float db);
    // Rebuilds the rule with an empty history and the gain at the start of Auto.
    void reset();
    // The chunk with the gain applied, ramped from where the last chunk ended.
    std::vector<float> apply(std::span<const float> samples);
    Snapshot snapshot() const;

    float manualDb() const;
    bool autoOn() const;
    float autoStart() const;
    float lastLinear() const;

    // The manual level stored for an input device ("default" when it has no identifier).
    static std::optional<float> stored(const std::optional<std::string>& input, const Settings& settings);
    static std::string storedKey(const std::optional<std::string>& input);
    // Auto on or off as stored; on when absent or not a Boolean.
    static bool savedAuto(const Settings& settings);

    static float clampDb(float db);

private:
    WorshipAutoLevel makeRule(float gainDb) const;

    mutable std::mutex lock_;
    float manualDb_;
    bool auto_;
    WorshipAutoLevel rule_;
    float autoStart_ = 0;
    float lastLinear_;
};

}  // namespace cantavo
