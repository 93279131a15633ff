/*
 * Turns a running total of full-scale time, a signal flag and a silent-channel report into at most
 * one problem at a time, and words it for the bar and the session log. begin clears the previous
 * session's state; update then adds the growth of the total to a sliding minute and to per-minute
 * slots, settles the problem and returns the change as events. The slots outlive the session until
 * the next begin, so the trace and the stored record can still be drawn from them.
 */
#include "checks/InputAlarm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "audio/InputGain.h"
#include "core/Settings.h"
#include "core/Text.h"

namespace cantavo {

namespace {

// The small amounts taken off these limits absorb rounding in times and sums: a difference that
// comes out as 59.9999999 s still counts as a full minute.
constexpr double kWindow = 60 - 1e-6;           // the last minute, as ticks fall
constexpr double kClipMs = 50 - 1e-9;           // full-scale time in that minute that counts as clipping
constexpr double kClippedMinuteMs = 50 - 1e-6;  // full-scale time that makes a clipped minute
constexpr double kSilentKept = 10 - 1e-6;       // a shown silent input outlives its last report by this

double secondsBetween(Date from, Date to) { return Seconds(to - from).count(); }

std::string minutesAndSeconds(long long seconds) { return text::format("%lld:%02lld", seconds / 60, seconds % 60); }

std::string inputText(int number) { return "Input " + std::to_string(number); }

}  // namespace

// While nothing is shown, the first report starts `since`, and one tick without a report resets
// it, so the wait begins anew. Reports from 0 s on are shown at 10 s with the default wait; with a
// wait of zero the first one is shown at once. Once something is shown, a different pair of
// channels replaces it without waiting.
bool InputAlarm::SilentInputHold::note(const std::optional<SilentInput>& report, bool listenedHasSound, Date now) {
    if (!report) {
        since.reset();
        if (!current) return false;
        // A missing report alone does not clear the bar: last seen at 100 s, the input is dropped
        // at 110 s. Sound on the listened channel drops it immediately.
        if (!listenedHasSound && (!seen || secondsBetween(*seen, now) < kSilentKept)) return false;
        current.reset();
        seen.reset();
        return true;
    }
    if (!current) {
        if (!since) since = now;
        if (secondsBetween(*since, now) < showAfter - 1e-6) return false;
    }
    const std::optional<SilentInput> before = current;
    current = report;
    seen = now;
    since.reset();
    return !before || *before != *report;
}

// Slots exist only for minutes with some full scale, so clean minutes are simply absent. A minute
// with 30 ms counts as a peak minute but not as a clipped one.
int InputAlarm::clippedMinutes() const {
    return static_cast<int>(
        std::count_if(slotMs.begin(), slotMs.end(), [](const auto& slot) { return slot.second >= kClippedMinuteMs; }));
}

int InputAlarm::peakMinutes() const {
    return static_cast<int>(
        std::count_if(slotMs.begin(), slotMs.end(), [](const auto& slot) { return slot.second > 0; }));
}

double InputAlarm::recentMs() const {
    double sum = 0;
    for (const auto& r : recent) sum += r.seconds;
    return sum * 1000;
}

void InputAlarm::begin(Date now, const std::optional<SilentInput>& silentInput) {
    silentHold = SilentInputHold{};
    // A silent input carried over from Check Sound skips the ten-second wait. Setting `seen` as
    // well gives it the usual hold time from Start.
    silentHold.current = silentInput;
    if (silentInput) silentHold.seen = now;
    lastSilent.reset();
    startedAt = now;
    problem.reset();
    clipHeld = false;
    lastFullScale.reset();
    // From zero, whatever the total already holds at the first update counts towards this session.
    lastTotal = 0;
    recent.clear();
    slotMs.clear();
    heardSound = false;
    hadSession = true;
}

std::vector<InputAlarm::Event> InputAlarm::update(Date now, double fullScale, std::optional<bool> hasSignal,
                                                  const std::optional<SilentInput>& silentInput) {
    if (!startedAt) return {};
    const double elapsed = secondsBetween(*startedAt, now);
    // A total below the last one means the sound check was reset and counts from zero again.
    const double delta = fullScale >= lastTotal ? fullScale - lastTotal : fullScale;
    lastTotal = fullScale;
    if (delta > 0) {
        recent.push_back({now, delta});
        // Growth of 0.06 s at 125 s into the session adds 60 ms to slot 2, the third minute. The
        // lower bound keeps a clock that was set back from making a negative slot.
        const int minute = std::max(0, static_cast<int>(std::trunc(elapsed / 60)));
        slotMs[minute] += delta * 1000;
    }
    std::erase_if(recent, [&](const Arrival& r) { return secondsBetween(r.at, now) >= kWindow; });
    if (hasSignal == true || delta > 0) heardSound = true;
    if (delta > 0) lastFullScale = now;

    bool clipping = false;
    // Clipping needs 50 ms within a minute to start, but any full scale keeps it up until a whole
    // minute is free of it. With 30 ms at 0 s and 25 ms at 20 s it starts at 20 s; a lone 5 ms at
    // 70 s then holds it until 130 s.
    if (!recent.empty() && recentMs() >= kClipMs) {
        clipHeld = true;
        clipping = true;
    } else if (clipHeld) {
        if (secondsBetween(lastFullScale.value_or(now), now) >= kWindow) {
            clipHeld = false;
        } else {
            clipping = true;
        }
    }

    // An unknown signal counts as no sound here, so it cannot end the hold early. The result is
    // not needed, because changes are found by comparing problems below.
    silentHold.note(silentInput, hasSignal == true, now);

    std::optional<Problem> next;
    // Clipping outranks a silent input, which outranks a missing signal. The pair is remembered
    // even while clipping hides it, for the texts that follow. Once sound was heard, no-signal
    // cannot come up again in this session.
    if (silentHold.current) {
        lastSilent = silentHold.current;
        next = clipping ? Problem::clipping : Problem::silentInput;
    } else if (clipping) {
        next = Problem::clipping;
    } else if (!heardSound && elapsed >= kWindow) {
        next = Problem::noSignal;
    }

    std::vector<Event> events;
    // A change from one problem straight to another gives two events, the old one cleared before
    // the new one is shown.
    if (problem != next) {
        if (problem) events.push_back(Event::cleared(*problem));
        if (next) events.push_back(Event::shown(*next));
    }
    problem = next;
    return events;
}

std::optional<int> InputAlarm::clearSeconds(Date now) const {
    if (problem != Problem::clipping || !lastFullScale) return std::nullopt;
    // The small addition keeps 9.9999999 s from being read as 9.
    return static_cast<int>(std::floor(secondsBetween(*lastFullScale, now) + 1e-6));
}

std::string InputAlarm::traceText() const {
    const int minutes = clippedMinutes();
    return "The input distorted for " + std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s") +
           " this session.";
}

std::string InputAlarm::logLine(const Event& event, Date now, float gainDb) const {
    const double seconds = startedAt ? secondsBetween(*startedAt, now) : 0;
    const auto secs = static_cast<long long>(std::trunc(seconds));
    // Rounded up so that the minute under way counts: at 125 s the tally is out of 3, matching
    // slots 0 to 2.
    const auto mins = static_cast<long long>(std::ceil(seconds / 60));
    const std::string tally = std::to_string(clippedMinutes()) + " of " + std::to_string(mins) +
                              " min overloaded so far, peaks in " + std::to_string(peakMinutes());
    // A gain that rounds to 0 dB, such as 0.4, is left out of the line.
    const std::string gain = std::llround(gainDb) == 0 ? "" : "; Cantavo level " + InputGain::label(gainDb);
    const bool shown = event.kind == Event::Kind::shown;
    switch (event.problem) {
        case Problem::clipping:
            if (shown) {
                return "Input warning: too loud, " + msText(recentMs()) +
                       " at full scale in the last minute; bar shown (" + tally + gain + ")";
            }
            return "Input warning: no full scale for 60 s; bar cleared (" + tally + ")";
        case Problem::silentInput: {
            if (shown) {
                const std::optional<SilentInput> s = silentHold.current ? silentHold.current : lastSilent;
                const std::string what =
                    s ? inputText(s->listened) + " is silent, " + inputText(s->withSound) + " has sound"
                      : "the captions' input is silent, another has sound";
                return "Input warning: " + what + "; bar shown";
            }
            // By the time a clear is logged, the hold may already be empty, so the pair comes from
            // the copy update keeps.
            const std::string what = lastSilent ? inputText(lastSilent->listened) + " has sound now, or " +
                                                      inputText(lastSilent->withSound) + " went quiet"
                                                : "the captions' input has sound now";
            return "Input warning: " + what + "; silent-input bar cleared";
        }
        case Problem::noSignal:
            if (shown) return "Input warning: no signal since Start (" + minutesAndSeconds(secs) + "); bar shown";
            return "Input warning: sound arrived after " + minutesAndSeconds(secs) + "; no-signal bar cleared";
    }
    return {};
}

std::string InputAlarm::clearingText(int seconds) {
    return "No distortion for " + std::to_string(seconds) + " s. This goes away after 60 s if it stays clear.";
}

std::string InputAlarm::clippingText(const std::optional<std::string>& device,
                                     const std::optional<InputChoice>& input) {
    std::string knob = "the GAIN knob";
    if (input) {
        // Channels count from zero and labels from one, so channel 1 reads "Input 2". An input
        // without a single channel gets the plural.
        if (auto channel = input->channel()) {
            knob = "the GAIN knob for Input " + std::to_string(*channel + 1);
        } else {
            knob = "the GAIN knobs";
        }
    }
    return "The input is too loud and distorting. Turn " + knob + " on " + device.value_or("the audio interface") +
           " down (counter-clockwise), or lower the mixer's send. The volume and monitor knobs do not change this.";
}

std::string InputAlarm::silentInputText(const SilentInput& silent, bool running) {
    std::string text = inputText(silent.listened) + " is silent; " + inputText(silent.withSound) + " has sound. ";
    if (running) {
        return text + "The captions hear " + inputText(silent.listened) + ": stop, choose " +
               inputText(silent.withSound) + " under Audio Input, and start again.";
    }
    return text + "Choose " + inputText(silent.withSound) + " under Audio Input.";
}

std::optional<std::string> InputAlarm::noticeText(const std::optional<LastSession>& last) {
    if (!last || last->clippedMinutes < 3) return std::nullopt;
    return "Last time the input was too loud for " + std::to_string(last->clippedMinutes) + " of " +
           std::to_string(last->minutes) +
           " minutes. Turn the GAIN knob on the audio interface down before you start (not the volume knob).";
}

std::string InputAlarm::msText(double milliseconds) {
    // The switch lies at 9.95 because one decimal would print such values as "10.0 ms"; here they
    // read "10 ms", while 9.94 still gives "9.9 ms".
    if (milliseconds >= 9.95) return std::to_string(std::llround(milliseconds)) + " ms";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f ms", milliseconds);
    return text;
}

std::string InputAlarm::recordKey(const std::optional<std::string>& device) {
    return "inputClipping." + device.value_or("default");
}

std::optional<InputAlarm::LastSession> InputAlarm::lastSession(const std::optional<std::string>& device,
                                                               const Settings& settings) {
    auto text = settings.jsonText(recordKey(device));
    if (!text) return std::nullopt;
    // With exceptions turned off, broken text parses to a discarded value, which is not an array
    // and so ends as no record.
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_array() || value.size() != 2) return std::nullopt;
    int numbers[2] = {0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& n = value[i];
        if (n.is_number_integer()) {
            // Unsigned values are compared as unsigned, since a very large one would turn negative
            // as a signed number. The limit of a billion makes the later cast to int fit.
            if (n.is_number_unsigned() ? n.get<std::uint64_t>() > 1'000'000'000u
                                       : std::llabs(n.get<std::int64_t>()) > 1'000'000'000) {
                return std::nullopt;
            }
            numbers[i] = static_cast<int>(n.get<std::int64_t>());
        } else if (n.is_number_float()) {
            // A whole number stored as a double reads as the integer, as the store reads numbers.
            const double d = n.get<double>();
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 1e9) return std::nullopt;
            numbers[i] = static_cast<int>(d);
        } else {
            return std::nullopt;
        }
    }
    return LastSession{numbers[0], numbers[1]};
}

void InputAlarm::record(const LastSession& last, const std::optional<std::string>& device, Settings& settings) {
    const std::string key = recordKey(device);
    // The order in the array is the one lastSession reads: 2 clipped minutes of 45 are stored as
    // [2,45]. A clean session of one minute or less proves too little to erase an older record.
    if (last.clippedMinutes >= 1) {
        settings.setJsonText(key, nlohmann::json::array({last.clippedMinutes, last.minutes}).dump());
    } else if (last.minutes >= 2) {
        settings.remove(key);
    }
}

}  // namespace cantavo
