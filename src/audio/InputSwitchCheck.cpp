/*
 * Measures and logs what follows a channel change, with a token tying each report to the change it
 * belongs to. changed arms the probe and starts two timers; the probe counts samples only after
 * heard confirms the armed token, and soundCheck later reads the totals. lineRecognized and
 * firstLineCheck share one flag, so whichever comes first writes the caption line result. The
 * probe has its own lock because it is fed from other threads, while the remaining state has none
 * and changed and stop assert the main executor.
 */
#include "audio/InputSwitchCheck.h"

#include <cmath>
#include <cstdio>

#include "audio/InputGain.h"
#include "core/Check.h"

namespace cantavo {

void InputSwitchCheck::Audio::add(std::span<const float> chunk) {
    std::lock_guard lock(lock_);
    // Until heard has confirmed the armed token, chunks are ignored, so sound from before the
    // change does not enter the totals.
    if (!armed_ || heardToken_ != armed_) return;
    if (skipNext_) {
        skipNext_ = false;
        return;
    }
    for (float x : chunk) {
        // NaN and infinity are taken as zero so they cannot spoil the peak; they still add to the
        // sample count.
        float a = std::isfinite(x) ? std::fabs(x) : 0.0f;
        if (a > heard_.peak) heard_.peak = a;
        if (a != 0) ++heard_.nonZero;
    }
    heard_.count += static_cast<std::int64_t>(chunk.size());
}

void InputSwitchCheck::Audio::arm(int token) {
    std::lock_guard lock(lock_);
    armed_ = token;
    heardToken_.reset();
    skipNext_ = false;
    heard_ = Heard{};
}

void InputSwitchCheck::Audio::disarm() {
    std::lock_guard lock(lock_);
    armed_.reset();
    heardToken_.reset();
    skipNext_ = false;
}

void InputSwitchCheck::Audio::heard(int token) {
    std::lock_guard lock(lock_);
    // A late report for an earlier change carries an older token and is dropped, as is one that
    // arrives while disarmed.
    if (armed_ != token) return;
    heardToken_ = token;
    // The chunk in flight may still hold the old channel.
    skipNext_ = true;
}

std::optional<int> InputSwitchCheck::Audio::armed() const {
    std::lock_guard lock(lock_);
    return armed_;
}

std::optional<int> InputSwitchCheck::Audio::heardToken() const {
    std::lock_guard lock(lock_);
    return heardToken_;
}

InputSwitchCheck::Audio::Heard InputSwitchCheck::Audio::measured() const {
    std::lock_guard lock(lock_);
    return heard_;
}

InputSwitchCheck::InputSwitchCheck(MainExecutor& executor, std::function<void(const std::string&)> log)
    : executor_(executor), log_(std::move(log)) {}

InputSwitchCheck::~InputSwitchCheck() { cancelTimers(); }

void InputSwitchCheck::cancelTimers() {
    if (soundTimer_) executor_.cancel(*soundTimer_);
    if (lineTimer_) executor_.cancel(*lineTimer_);
    soundTimer_.reset();
    lineTimer_.reset();
}

int InputSwitchCheck::changed(const std::string& device, int channels, const InputChoice& from, const InputChoice& to,
                              float levelBefore, float levelAfter) {
    CANTAVO_ASSERT_ON(executor_);
    stop();
    // The counter is not reset by stop, so a callback left from an earlier change cannot match the
    // new token.
    int token = ++lastToken_;
    current_ = token;
    toLabel_ = to.label();
    changedAt_ = executor_.date();
    bufferLogged_ = false;
    awaitingLine_ = true;
    audio.arm(token);
    std::string line =
        "Input switch: " + device + " (" + std::to_string(channels) + " ch) from " + from.label() + " to " + to.label();
    // The printed labels are compared, not the floats, so the line does not read "level X to X"
    // for a difference too small to show.
    if (InputGain::label(levelBefore) != InputGain::label(levelAfter)) {
        line += ", level " + InputGain::label(levelBefore) + " to " + InputGain::label(levelAfter);
    } else {
        line += ", level " + InputGain::label(levelAfter);
    }
    log_(line);
    // Both callbacks hold a bare this, which is why the destructor has to cancel the timers.
    soundTimer_ = executor_.postAfter(Seconds(kSoundCheckSeconds), [this, token] { soundCheck(token); });
    lineTimer_ = executor_.postAfter(Seconds(kFirstLineSeconds), [this, token] { firstLineCheck(token); });
    return token;
}

void InputSwitchCheck::bufferHeard(int token, Date at) {
    if (current_ != token || bufferLogged_) return;
    bufferLogged_ = true;
    // The time comes from the caller and may lie before changedAt_, so a negative delay is logged
    // as 0 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - changedAt_).count();
    log_("Input switch: first buffer of " + toLabel_ + " after " + std::to_string(std::max<long long>(ms, 0)) + " ms");
}

// The cases run from the earliest missing step onward: no buffer, captions paused, no samples
// counted, then the measurement. The test for a zero count also protects the division below it.
void InputSwitchCheck::soundCheck(int token) {
    soundTimer_.reset();
    if (current_ != token) return;
    std::string line = "Input switch: " + toLabel_ + " after 2 s: ";
    if (audio.heardToken() != token) {
        log_(line + "no buffer arrived");
        return;
    }
    if (captionsPaused && captionsPaused()) {
        log_(line + "captions are paused while worship listening runs");
        return;
    }
    auto heard = audio.measured();
    if (heard.count == 0) {
        log_(line + "no audio yet");
        return;
    }
    char share[32];
    std::snprintf(share, sizeof share, "%.0f%%", 100.0 * static_cast<double>(heard.nonZero) / heard.count);
    // The logarithm is taken only of a positive peak, since zero would give minus infinity. A peak
    // of 0.5 comes out at about -6 dB.
    line += heard.peak > 0 ? "peak " + InputGain::label(20.0f * std::log10(heard.peak)) : std::string("silent");
    line += ", " + std::string(share) + " of samples not zero";
    std::optional<Gauge> g = gauge ? gauge() : std::nullopt;
    if (g) {
        line += "; speech " + InputGain::label(g->db);
        if (!g->advice.empty()) line += ": " + g->advice;
    } else {
        line += "; no speech level yet";
    }
    log_(line);
}

void InputSwitchCheck::firstLineCheck(int token) {
    lineTimer_.reset();
    if (current_ != token || !awaitingLine_) return;
    awaitingLine_ = false;
    log_("Input switch: no caption line within 30 s after switching to " + toLabel_);
}

// Clearing the flag makes later caption lines return at once, and the pending 30 s check then
// finds nothing to report.
void InputSwitchCheck::lineRecognized() {
    if (!awaitingLine_ || !current_) return;
    awaitingLine_ = false;
    double seconds = std::chrono::duration<double>(executor_.date() - changedAt_).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::max(seconds, 0.0));
    log_("Input switch: first caption line " + std::string(text) + " s after switching to " + toLabel_);
}

// Also run at the start of each change. Clearing the current token turns any later bufferHeard or
// check for it into a no-op.
void InputSwitchCheck::stop() {
    CANTAVO_ASSERT_ON(executor_);
    cancelTimers();
    audio.disarm();
    awaitingLine_ = false;
    current_.reset();
}

}  // namespace cantavo
