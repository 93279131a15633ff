/*
 * Measures the incoming samples in fixed frames and works out a gain in dB from them; the samples
 * themselves are scaled only through the ramp. Each block first caps the gain by its loudest peak,
 * then each completed frame passes a gate, joins a window of active frames and may move the gain
 * one step. Frames can span blocks, so blocks must arrive in order. With adjusting off, the
 * measurements go on but the gain holds.
 */
#include "worship/listening/WorshipAutoLevel.h"

#include <algorithm>
#include <cmath>

#include "audio/GainRamp.h"
#include "checks/SoundCheckMath.h"

namespace cantavo {

namespace {

float levelOf(float rms) { return 20.0f * std::log10(std::max(rms, WorshipAutoLevel::levelFloor)); }

template <class T>
void keepLast(std::vector<T>& values, int limit) {
    // Drops from the front, so the newest values stay; a zero or negative limit empties the
    // vector.
    if (static_cast<int>(values.size()) > limit) values.erase(values.begin(), values.end() - std::max(limit, 0));
}

}  // namespace

WorshipAutoLevel::Tuning WorshipAutoLevel::Tuning::worship() {
    return Tuning{-55, 60, 20, 2.0, 1.0, -20, {-26, -14}, -17, 1, 1, 6, 0.9f, 60, std::nullopt, std::nullopt, 0, 0};
}

WorshipAutoLevel::Tuning WorshipAutoLevel::Tuning::captions() {
    // The two optionals that worship leaves unset switch on the gate and the raise ceiling that
    // follow the noise floor.
    return Tuning{-70, 60, 20, 2.0, 1.0, -28, {-42, -14}, -20, 1, 3, 6, 0.5f, 60, 10.0f, -50.0f, 40, 200};
}

WorshipAutoLevel::WorshipAutoLevel(Tuning tuning, Range range, float ceilingFloorDb)
    : tuning_(tuning), range_(range), ceilingFloorDb_(ceilingFloorDb) {
    // One spare place each, because a value is pushed before the oldest is trimmed; processing
    // then needs no reallocation.
    active_.reserve(static_cast<std::size_t>(tuning_.windowFrames) + 1);
    peaks_.reserve(static_cast<std::size_t>(tuning_.peakFrames) + 1);
    clipped_.reserve(static_cast<std::size_t>(tuning_.peakFrames) + 1);
    if (tuning_.noiseMarginDb) {
        frameLevels_.reserve(static_cast<std::size_t>(tuning_.noiseFrames) + 1);
        scratch_.reserve(static_cast<std::size_t>(tuning_.noiseFrames) + 1);
    }
}

float WorshipAutoLevel::loudestPeak() const {
    // Takes in the unfinished frame's peak too, which is not in the list yet.
    float loudest = std::max(peak_, 0.0f);
    for (float p : peaks_) loudest = std::max(loudest, p);
    return loudest;
}

float WorshipAutoLevel::ceilingFor(float loudest) const {
    if (loudest <= 0) return range_.upper;
    // With a peakCeiling of 0.5 and a loudest peak of 0.25, the ratio 2 allows about +6 dB.
    float c = 20.0f * std::log10(std::max(tuning_.peakCeiling / loudest, levelFloor));
    return std::min(std::max(c, ceilingFloorDb_), range_.upper);
}

float WorshipAutoLevel::raiseCeilingDb() const {
    float c = ceilingFor(loudestPeak());
    if (tuning_.noiseCeilingDb && tuning_.noiseMarginDb && frameLevels_.size() >= 20) {
        // The percentile works in place, so it gets a copy: the levels must stay in time order for
        // trimming and for the gate's latest frames.
        scratch_.assign(frameLevels_.begin(), frameLevels_.end());
        float n =
            std::max(*tuning_.noiseCeilingDb - SoundCheckMath::percentileInPlace(scratch_, 0.1f), ceilingFloorDb_);
        return std::min(n, c);
    }
    return c;
}

std::optional<float> WorshipAutoLevel::gateFloorDb() const {
    if (!tuning_.noiseMarginDb || frameLevels_.size() < 20) return std::nullopt;
    std::size_t take = std::min(frameLevels_.size(), static_cast<std::size_t>(std::max(tuning_.gateFrames, 0)));
    scratch_.assign(frameLevels_.end() - static_cast<std::ptrdiff_t>(take), frameLevels_.end());
    return SoundCheckMath::percentileInPlace(scratch_, 0.1f);
}

std::optional<float> WorshipAutoLevel::activeLevelDb() const {
    if (active_.empty() || static_cast<int>(active_.size()) < tuning_.minFrames) return std::nullopt;
    // The level before gain, since the frames are summed from unscaled samples.
    return levelOf(std::sqrt(activeSum_ / static_cast<float>(active_.size())));
}

WorshipAutoLevel::Change WorshipAutoLevel::process(std::span<const float> samples, bool adjusts) {
    if (adjusts) {
        float loudest = loudestPeak();
        for (float x : samples) {
            if (std::isfinite(x)) loudest = std::max(loudest, std::fabs(x));
        }
        // Lowered before startDb is read, so the whole block, its first sample included, already
        // has the reduced gain.
        gainDb_ = std::min(gainDb_, ceilingFor(loudest));
    }
    const float startDb = gainDb_;
    for (float x : samples) {
        // A single NaN would otherwise stay in the sum and spoil the frame's level.
        if (!std::isfinite(x)) x = 0;
        float a = std::fabs(x);
        sum_ += x * x;
        if (a > peak_) peak_ = a;
        if (a >= fullScale) clip_ = true;
        if (++count_ == frameSamples) endFrame(adjusts);
    }
    return {startDb, gainDb_};
}

void WorshipAutoLevel::endFrame(bool adjusts) {
    // 1. Peaks and clip marks of the latest frames.
    peaks_.push_back(peak_);
    clipped_.push_back(clip_);
    keepLast(peaks_, tuning_.peakFrames);
    keepLast(clipped_, tuning_.peakFrames);

    // 2. The frame's level.
    const float meanSquare = sum_ / static_cast<float>(count_);
    const float level = levelOf(std::sqrt(meanSquare));
    count_ = 0;
    sum_ = 0;
    peak_ = 0;
    clip_ = false;

    // 3. The gate, raised above the noise floor when the tuning says so.
    float gate = tuning_.activeDb;
    if (tuning_.noiseMarginDb) {
        // Read before this frame's level is stored, so a frame is not judged against a floor it
        // helped to set.
        if (auto floor = gateFloorDb()) gate = std::max(tuning_.activeDb, *floor + *tuning_.noiseMarginDb);
        frameLevels_.push_back(level);
        keepLast(frameLevels_, tuning_.noiseFrames);
    }

    // 4. A quiet frame changes nothing: the gain holds.
    if (level <= gate) {
        // The run count and direction are kept as well, so a run resumes after a pause instead of
        // starting over.
        ++quietFrames_;
        return;
    }

    // 5. An active frame.
    quietFrames_ = 0;
    active_.push_back(meanSquare);
    keepLast(active_, tuning_.windowFrames);
    // Summed afresh, so rounding errors cannot build up as frames come and go.
    activeSum_ = 0;
    for (float m : active_) activeSum_ += m;

    // 6.
    if (!adjusts || static_cast<int>(active_.size()) < tuning_.minFrames) return;

    // 7.
    const float activeLevel = levelOf(std::sqrt(activeSum_ / static_cast<float>(active_.size())));
    const float out = activeLevel + gainDb_;

    // 8. The run of active frames on one side of the band.
    if (out < tuning_.deadBand.lower) {
        // Positive counts frames below the band, negative above; a change of side restarts the
        // count, so -3 becomes 1.
        outside_ = std::max(outside_, 0) + 1;
    } else if (out > tuning_.deadBand.upper) {
        outside_ = std::min(outside_, 0) - 1;
    } else {
        outside_ = 0;
    }

    // 9. Direction.
    const double f = static_cast<double>(frameSeconds);
    // Only a run on the opposite side cancels a move. Inside the band the product is zero, so the
    // move carries on to its target.
    if (moving_ * static_cast<float>(outside_) < 0) moving_ = 0;
    if (moving_ == 0) {
        if (tuning_.raiseAfter - 1e-9 <= f * outside_) moving_ = 1;
        if (tuning_.lowerAfter - 1e-9 <= f * -outside_) moving_ = -1;
    }

    if (moving_ > 0) {
        // 10. Raising step.
        const float ceiling = raiseCeilingDb();
        // The direction is kept, so raising resumes once the clipped frames have left the list.
        if (std::any_of(clipped_.begin(), clipped_.end(), [](bool c) { return c; })) return;
        if (gainDb_ >= ceiling) {
            moving_ = 0;
            return;
        }
        const float speed = reachedTarget_ ? tuning_.raisePerSecond : tuning_.firstRaisePerSecond;
        gainDb_ = std::min(ceiling, gainDb_ + speed * frameSeconds);
        // Only reaching the target ends the first-raise speed; being stopped by the ceiling does
        // not.
        if (activeLevel + gainDb_ >= tuning_.targetDb) {
            moving_ = 0;
            reachedTarget_ = true;
        }
    } else if (moving_ < 0) {
        // 11. Lowering step.
        gainDb_ = std::max(range_.lower, gainDb_ - tuning_.lowerPerSecond * frameSeconds);
        if (gainDb_ <= range_.lower || activeLevel + gainDb_ <= tuning_.lowerTo) moving_ = 0;
    }
}

std::vector<float> WorshipAutoLevel::ramp(std::span<const float> samples, float from, float to) {
    return rampGain(samples, from, to);
}

}  // namespace cantavo
