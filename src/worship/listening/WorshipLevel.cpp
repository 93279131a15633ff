/*
 * Measures how loud the worship sound is, warns of clipping or silence, and words the advice and
 * log lines that go with it. add() gathers samples into frames, and endFrame() turns each full
 * frame into a new level and warning, which advice() and logLines() only read. WorshipLevelMeter
 * puts a lock round one such value, so a reader works on a copy taken between chunks.
 * WorshipLyricsNotice separately decides from the level, the warning and recent window matches
 * when to say that few lyrics are recognised.
 */
#include "worship/listening/WorshipLevel.h"

#include <algorithm>
#include <cmath>

#include "audio/InputGain.h"

namespace cantavo {

namespace {

constexpr float kFullScale = 0.999f;
constexpr float kQuiet = -60.0f;
constexpr float kFloor = 1e-7f;
constexpr double kFrameSeconds = 0.05;

const char* const kBase = "Keep the marker in the green zone (-32 to -12 dB) while the band plays.";

std::string levelText(std::optional<float> db) {
    if (!db) return "no sound";
    return std::to_string(std::lround(*db)) + " dB";
}

const char* warningName(WorshipLevel::Warning warning) {
    return warning == WorshipLevel::Warning::clipping ? "clipping" : "no signal";
}

}  // namespace

void WorshipLevel::add(std::span<const float> samples, std::optional<std::span<const float>> raw) {
    // The loop reads this by the index of `samples`, so `raw` is used only when both have the same
    // length. The level is still taken from `samples`.
    const std::span<const float> clipTest = raw && raw->size() == samples.size() ? *raw : samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        sum += x * x;
        if (std::fabs(clipTest[i]) >= kFullScale) ++clips;
        if (++count == frameSamples) endFrame();
    }
}

void WorshipLevel::endFrame() {
    frames.push_back(sum / static_cast<float>(count));
    if (frames.size() > levelFrames) frames.erase(frames.begin());
    if (clipFrames.size() < clipWindowFrames) {
        clipFrames.push_back(clips);
    } else {
        // Once the window is full, clipNext points at its oldest frame; taking that count off
        // before it is overwritten keeps clipSum equal to the window's total without adding it all
        // up again.
        clipSum -= clipFrames[clipNext];
        clipFrames[clipNext] = clips;
        clipNext = (clipNext + 1) % clipWindowFrames;
    }
    clipSum += clips;
    sum = 0;
    clips = 0;
    count = 0;
    seconds += kFrameSeconds;
    // Averaging the mean squares before the root gives the RMS over the remembered frames. The
    // floor keeps digital silence from reaching log10(0): it reads as -140 dB.
    double mean = 0;
    for (const float f : frames) mean += f;
    mean /= static_cast<double>(frames.size());
    levelDb = 20.0f * std::log10(std::max(static_cast<float>(std::sqrt(mean)), kFloor));
    quietFor = *levelDb < kQuiet ? quietFor + kFrameSeconds : 0;
    std::optional<Warning> candidate;
    // The warning starts at 50 ms of clipped samples in the window, which is 800 of them at 16
    // kHz. The limits here and below sit just under 50, 60 and 10, so that a tiny rounding error
    // does not delay a change by a frame.
    if (static_cast<double>(clipSum) / rate * 1000 >= 49.999999999) {
        clipping = true;
        cleanFor = 0;
        candidate = Warning::clipping;
    } else if (clipping) {
        // Once the window falls below the limit the warning is held for 60 s more; renewed
        // clipping sets this clock back to 0.
        cleanFor += kFrameSeconds;
        candidate = Warning::clipping;
        if (cleanFor >= 59.999999) {
            clipping = false;
            candidate.reset();
        }
    }
    // Silence takes precedence over clipping, but `clipping` and its clock run on, so the clipping
    // warning can return with the sound.
    warning = quietFor >= 9.999999 ? std::optional(Warning::noSignal) : candidate;
}

std::string WorshipLevel::text(Warning warning, const std::optional<InputChoice>& input) {
    if (warning == Warning::noSignal) return "No signal \u2014 check the input";
    if (input && input->channel()) {
        return "Clipping \u2014 turn down the GAIN knob for Input " + std::to_string(*input->channel() + 1) +
               " (not the volume)";
    }
    return "Clipping \u2014 turn down the GAIN knob (not the volume)";
}

WorshipLevel::Advice WorshipLevel::advice(const std::optional<WorshipGain::Snapshot>& gain,
                                          const std::optional<InputChoice>& input) const {
    const std::string base = kBase;
    if (warning) {
        const std::string help =
            *warning == Warning::clipping
                ? "The sound reaches this computer clipped (over full scale), and Cantavo's Level can't undo it. Turn "
                  "the interface's GAIN knob down (counter-clockwise), or the mixer's send, until the CLIP light stays "
                  "off when the band is loudest. The volume and monitor knobs do not change this."
                : "Worship hears nothing: no lyrics will follow. Check the cable, that the mixer's send is up, the "
                  "interface's gain, and that the right input is chosen under Audio Input.";
        return {text(*warning, input), Status::alarm, help};
    }
    if (!levelDb) return {"Listening\u2026", Status::ok, "No sound measured yet."};
    const float l = *levelDb;
    const bool autoOn = gain && gain->autoOn;
    // The distance to -20 dB, positive when the sound is too quiet: -38 gives "raise about 18 dB",
    // and -8 gives -12, shown as "lower about 12 dB".
    const long n = std::lround(-20.0f - l);
    if (l >= -32 && l <= -12) return {"In range", Status::ok, base};
    if (l > -12) {
        // Within 0.5 dB of the -24 dB lower bound Auto has next to no room left, so the operator
        // is told to lower the sound instead.
        if (autoOn && gain->db > -23.5f) {
            return {"Loud \u2014 Auto is lowering it", Status::ok,
                    "Auto lowers the level quickly when it is loud. It can't undo clipping before this computer. " + base};
        }
        return {"Too loud \u2014 lower about " + std::to_string(-n) + " dB", Status::adjust,
                "Lower the mixer's send or the interface's gain (the Level beside this gauge lowers it too, but can't "
                "undo clipping). " +
                    base};
    }
    if (!autoOn) {
        return {"Too quiet \u2014 raise about " + std::to_string(n) + " dB", Status::adjust,
                "Raise the mixer's send, the interface's gain, or the Level beside this gauge (or turn on Auto). "
                "Between songs it is quieter; judge it while the band plays. " +
                    base};
    }
    // `gain` has a value from here on, since without one autoOn is false and the branch above has
    // returned.
    if (gain->db >= gain->ceilingDb - 0.5f) {
        return {"Too quiet even at " + InputGain::label(gain->db) + " \u2014 raise the mixer send", Status::adjust,
                "Auto has raised the level as far as it goes without clamping the loudest moments. Raise the mixer's "
                "send or the interface's gain. " +
                    base};
    }
    if (gain->raising) {
        return {"Quiet \u2014 Auto is raising it", Status::ok,
                "Auto raises the level about 1 dB a second while the band plays, up to +24 dB. Between songs it holds. " +
                    base};
    }
    return {"Too quiet \u2014 raise the mixer send", Status::adjust,
            "Auto raises the level only while it hears the band, and holds it between songs. If this stays while the "
            "band plays, the sound is too faint for Auto: raise the mixer's send or the interface's gain. " +
                base};
}

std::vector<std::string> WorshipLevel::logLines(const std::optional<Warning>& was, const WorshipLevel& now) {
    if (was == now.warning) return {};
    const std::string level = levelText(now.levelDb);
    std::vector<std::string> lines;
    // A change from one warning straight to the other gives two lines, the end of the old one
    // first.
    if (was) lines.push_back(std::string(warningName(*was)) + " ended (level " + level + ")");
    if (now.warning) {
        lines.push_back(std::string(warningName(*now.warning)) + " (level " + level + ") \u2014 " +
                        text(*now.warning, std::nullopt));
    }
    return lines;
}

void WorshipLevelMeter::add(std::span<const float> samples, std::optional<std::span<const float>> raw) {
    std::lock_guard guard(lock_);
    level_.add(samples, raw);
}

WorshipLevel WorshipLevelMeter::level() const {
    std::lock_guard guard(lock_);
    return level_;
}

void WorshipLevelMeter::reset() {
    std::lock_guard guard(lock_);
    level_ = WorshipLevel{};
}

void WorshipLyricsNotice::update(double t, std::optional<float> levelDb, std::optional<WorshipLevel::Warning> warning) {
    std::erase_if(windows, [&](const Heard& w) { return w.known <= t - 60; });
    count = 0;
    matched = 0;
    for (const auto& w : windows) {
        // A window known only after t stays in the list for a later update but is not counted yet.
        if (w.known > t) continue;
        ++count;
        if (w.matched) ++matched;
    }
    if (levelDb && *levelDb >= -42 && *levelDb <= -6) {
        if (!inRangeSince) inRangeSince = t;
    } else {
        inRangeSince.reset();
    }
    if (warning) {
        // A warning ends the notice at once, without the 10 s wait, and the return keeps it from
        // coming on while the warning lasts.
        if (on) {
            on = false;
            changedAt = t;
        }
        return;
    }
    const bool eligible = inRangeSince && t - *inRangeSince >= 60 && count >= 40;
    const double share = count > 0 ? static_cast<double>(matched) / count : 0;
    if (on) {
        // The notice comes on at a share of onAt or less but ends only at 0.1 above it, four more
        // matches in 40 windows, or when it is no longer eligible. The 10 s wait in both
        // directions keeps it from flickering.
        const bool stays = t - changedAt < 10 || (eligible && share < onAt + 0.1 - 1e-9);
        if (!stays) {
            on = false;
            changedAt = t;
        }
    } else if (eligible && t - changedAt >= 10 && share <= onAt + 1e-9) {
        on = true;
        changedAt = t;
    }
}

std::optional<std::string> WorshipLyricsNotice::logLine(bool was, const WorshipLyricsNotice& now,
                                                        std::optional<float> levelDb) {
    if (was == now.on) return std::nullopt;
    const std::string tail = std::to_string(now.matched) + " of " + std::to_string(now.count) +
                             " windows matched; level " + levelText(levelDb) + ")";
    return now.on ? "few lyrics recognised in the last minute (" + tail : "few lyrics recognised ended (" + tail;
}

}  // namespace cantavo
