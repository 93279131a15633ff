#pragma once
// The automatic level rule: it measures the sound in frames of 800 samples (50 ms) and moves a
// gain slowly up while the active level stays below its band, quickly down while it stays above,
// holds it through quiet frames, and never raises it so far that the loudest recent peak would
// pass the peak ceiling. Worship uses it with the worship tuning; the captions input gain and
// replay use the captions tuning, which adds a noise gate and a noise ceiling for speech.
//
// A plain value with no lock: its owner serialises access. All levels it measures are of the
// samples given to it, before the gain; the caller applies the gain afterwards.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace cantavo {

class WorshipAutoLevel {
public:
    static constexpr int rate = 16000;
    static constexpr int frameSamples = 800;
    static constexpr float frameSeconds = 800.0f / 16000.0f;
    static constexpr float fullScale = 0.999f;
    static constexpr float levelFloor = 1e-7f;

    // A closed range of dB.
    struct Range {
        float lower = 0;
        float upper = 0;
        bool operator==(const Range&) const = default;
    };

    struct Tuning {
        float activeDb;                       // a frame above this gate is active
        int windowFrames;                     // active frames the active level is measured over
        int minFrames;                        // active frames before the gain moves
        double raiseAfter;                    // seconds below the band before a raise starts
        double lowerAfter;                    // seconds above the band before a lowering starts
        float targetDb;                       // a raise goes on until active level + gain reaches this
        Range deadBand;                       // active level + gain inside it needs no change
        float lowerTo;                        // a lowering goes on until active level + gain is at most this
        float raisePerSecond;                 // dB a second once the target was reached
        float firstRaisePerSecond;            // dB a second until then
        float lowerPerSecond;                 // dB a second
        float peakCeiling;                    // linear: the loudest recent peak after gain may reach this
        int peakFrames;                       // frames of peaks and clip marks remembered
        std::optional<float> noiseMarginDb;   // the gate rises to the noise floor plus this
        std::optional<float> noiseCeilingDb;  // the gain may not lift the noise floor above this
        int gateFrames;                       // latest frame levels the gate's noise floor is taken over
        int noiseFrames;                      // frame levels remembered for the noise floor
        bool operator==(const Tuning&) const = default;

        static Tuning worship();
        static Tuning captions();
    };

    struct Change {
        float startDb;  // the gain at the start of the chunk (after the peak clamp)
        float endDb;    // the gain at its end
    };

    WorshipAutoLevel(Tuning tuning, Range range, float ceilingFloorDb);

    // Feeds one chunk through the rule. With `adjusts` false the gain stays where it is, but the
    // chunk's frames are still measured.
    Change process(std::span<const float> samples, bool adjusts);

    // The highest gain the rule may raise to now.
    float raiseCeilingDb() const;

    // A linear gain moving from `from` to `to` across the chunk, each sample clamped to -1...1.
    static std::vector<float> ramp(std::span<const float> samples, float from, float to);

    const Tuning& tuning() const { return tuning_; }
    const Range& range() const { return range_; }
    float ceilingFloorDb() const { return ceilingFloorDb_; }
    float gainDb() const { return gainDb_; }
    void setGainDb(float db) { gainDb_ = db; }
    // New bounds for the gain (the captions gain moves its lower bound with the manual level).
    void setBounds(Range range, float ceilingFloorDb) {
        range_ = range;
        ceilingFloorDb_ = ceilingFloorDb;
    }
    // +1 raising, -1 lowering, 0 holding.
    float moving() const { return moving_; }
    bool reachedTarget() const { return reachedTarget_; }
    int quietFrames() const { return quietFrames_; }
    int outside() const { return outside_; }
    std::size_t activeFrames() const { return active_.size(); }
    // 20·log10 of the RMS of the remembered active frames; none until `minFrames` were counted.
    std::optional<float> activeLevelDb() const;

private:
    std::optional<float> gateFloorDb() const;
    void endFrame(bool adjusts);
    float loudestPeak() const;
    float ceilingFor(float loudest) const;

    Tuning tuning_;
    Range range_;
    float ceilingFloorDb_;
    float gainDb_ = 0;
    std::vector<float> active_;
    float activeSum_ = 0;
    std::vector<float> peaks_;
    std::vector<bool> clipped_;
    std::vector<float> frameLevels_;
    float sum_ = 0;
    float peak_ = 0;
    bool clip_ = false;
    int count_ = 0;
    float moving_ = 0;
    bool reachedTarget_ = false;
    int quietFrames_ = 0;
    int outside_ = 0;
    mutable std::vector<float> scratch_;  // for the noise percentiles, so frames allocate nothing
};

}  // namespace cantavo
