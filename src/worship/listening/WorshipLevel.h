#pragma once
// The level of what worship hears: the RMS of the last three seconds after the worship gain, and
// the warnings for no signal and for clipping (judged on the sound as it arrived, before the gain,
// so that a gain below 0 dB cannot hide it), with the operator gauge's text, status and help. And
// the few-lyrics notice: a minute of usable level while few windows matched the plan.
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/InputChoice.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo {

struct WorshipLevel {
    static constexpr int rate = 16'000;
    static constexpr int frameSamples = 800;
    static constexpr std::size_t levelFrames = 60;
    static constexpr std::size_t clipWindowFrames = (16'000 * 60) / 800;

    enum class Warning { noSignal, clipping };
    enum class Status { ok, adjust, alarm };

    struct Advice {
        std::string text;
        Status status = Status::ok;
        std::string help;
        bool operator==(const Advice&) const = default;
    };

    std::optional<float> levelDb;
    std::optional<Warning> warning;
    double seconds = 0;
    std::vector<float> frames;    // mean squares of the last frames, oldest first
    std::vector<int> clipFrames;  // ring of clipped-sample counts, one a frame
    std::size_t clipNext = 0;
    int clipSum = 0;              // clipped samples in the last 60 s
    float sum = 0;                // the frame being filled
    int clips = 0;
    int count = 0;
    double quietFor = 0;
    bool clipping = false;
    double cleanFor = 0;

    // One chunk after the gain; `raw`, when it has as many samples, is the chunk before the gain.
    void add(std::span<const float> samples, std::optional<std::span<const float>> raw = std::nullopt);

    // The gauge: `gain` when the worship gain applies, `input` the channel choice of the device.
    Advice advice(const std::optional<WorshipGain::Snapshot>& gain, const std::optional<InputChoice>& input) const;
    static std::string text(Warning warning, const std::optional<InputChoice>& input);
    // The session-log texts of a change of warning (without the "Worship <clock>: " prefix).
    static std::vector<std::string> logLines(const std::optional<Warning>& was, const WorshipLevel& now);

private:
    void endFrame();
};

// The level shared by the audio path and the main executor; copied whole under its lock.
class WorshipLevelMeter {
public:
    void add(std::span<const float> samples, std::optional<std::span<const float>> raw = std::nullopt);
    WorshipLevel level() const;
    void reset();

private:
    mutable std::mutex lock_;
    WorshipLevel level_;
};

struct WorshipLyricsNotice {
    struct Heard {
        double known = 0;
        bool matched = false;
        bool operator==(const Heard&) const = default;
    };

    double onAt = 0.12;
    std::vector<Heard> windows;
    std::optional<double> inRangeSince;
    bool on = false;
    double changedAt = -std::numeric_limits<double>::infinity();
    int count = 0;
    int matched = 0;

    // Re-judges the notice at worship-clock time t.
    void update(double t, std::optional<float> levelDb, std::optional<WorshipLevel::Warning> warning);
    // The session-log text of a change of the notice (without the prefix), or none.
    static std::optional<std::string> logLine(bool was, const WorshipLyricsNotice& now, std::optional<float> levelDb);
};

}  // namespace cantavo
