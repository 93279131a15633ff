/*
 * Decides when a quiet session is warned about and then stopped. It reads no clock: callers pass
 * the time to each call, and check() has to be called repeatedly for anything to happen. note()
 * restarts the quiet time, check() moves from quiet to warned to stopped and returns an event at
 * each change, and state() derives what to show without changing anything. quietSince, warnedAt,
 * remindedLastMinute and stopped are the shared state.
 */
#include "checks/IdleStop.h"

#include <cmath>

#include "core/Settings.h"
#include "core/Text.h"

namespace cantavo {

namespace {

double secondsBetween(Date from, Date to) { return Seconds(to - from).count(); }

// "m:ss" of a span, its seconds cut to whole ones.
std::string minutesAndSeconds(double seconds) {
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return text::format("%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace

bool IdleStop::Settings::isEnabled(const cantavo::Settings& store) {
    // A value of another type than a boolean reads as on; the store reads 0 and 1 as booleans.
    auto text = store.jsonText(kEnabledKey);
    // A missing value also reads as on, so only a stored false switches it off.
    if (!text) return true;
    if (*text == "true") return true;
    if (*text == "false") return false;
    return true;
}

std::string_view IdleStop::logName(Activity activity) {
    switch (activity) {
        case Activity::sound: return "sound";
        case Activity::line: return "line";
        case Activity::operatorAction: return "operator action";
        case Activity::keepRunning: return "Keep Running";
    }
    return "";
}

// Clears what an earlier session left behind; isOn is kept, as it is a setting and not part of one
// session.
void IdleStop::startJudging(Date now) {
    quietSince = now;
    warnedAt.reset();
    remindedLastMinute = false;
    stopped = false;
}

void IdleStop::endJudging() {
    quietSince.reset();
    warnedAt.reset();
    remindedLastMinute = false;
    stopped = false;
}

std::optional<IdleStop::Event> IdleStop::setOn(bool on, Date now) {
    if (on == isOn) return std::nullopt;
    // Stored even when nothing is being judged, so that the next session follows it.
    isOn = on;
    if (!isJudging() || stopped) return std::nullopt;
    const bool cancelled = warnedAt.has_value();
    // Without this restart, switching on after a long quiet stretch would bring a warning at the
    // next check.
    quietSince = now;
    warnedAt.reset();
    remindedLastMinute = false;
    return Event::switched(on, cancelled);
}

std::optional<IdleStop::Event> IdleStop::note(Activity activity, Date now) {
    if (!isJudging() || stopped || !isOn) return std::nullopt;
    // Saved before it is overwritten, because the event reports how long the quiet lasted.
    const Date previous = *quietSince;
    quietSince = now;
    remindedLastMinute = false;
    // Activity before a warning only restarts the count and gives no event.
    if (!warnedAt) return std::nullopt;
    warnedAt.reset();
    return Event::keptRunning(activity, secondsBetween(previous, now));
}

IdleStop::State IdleStop::state(Date now) const {
    if (!isJudging()) return State::running();
    if (stopped) return State::stop();
    if (!isOn) return State::running();
    if (!warnedAt && secondsBetween(*quietSince, now) < settings.idleAfter) return State::running();
    // Until check() has recorded the warning, the countdown runs from the start of the quiet. With
    // idleAfter 300 and warnFor 120, 310 s of quiet shows 110 s left. Once warnedAt is set, the
    // full warnFor counts from there.
    const Date deadlineBase = warnedAt ? *warnedAt : *quietSince;
    const double deadline = warnedAt ? settings.warnFor : settings.idleAfter + settings.warnFor;
    const double left = deadline - secondsBetween(deadlineBase, now);
    // Rounded up, so 0.2 s left still shows 1 and the stop comes only when nothing is left.
    const auto n = static_cast<long long>(std::ceil(left));
    if (n < 1) return State::stop();
    return State::warning(static_cast<int>(n));
}

std::optional<IdleStop::Event> IdleStop::check(Date now) {
    if (!isJudging() || stopped || !isOn) return std::nullopt;
    const double quiet = secondsBetween(*quietSince, now);
    // The warning comes first however late the check is: even when the quiet already exceeds both
    // spans, this call only warns, and the stop waits another warnFor.
    if (!warnedAt) {
        if (quiet >= settings.idleAfter) {
            warnedAt = now;
            return Event::warned(quiet);
        }
        return std::nullopt;
    }
    const State s = state(now);
    if (s.kind == State::Kind::warning) {
        // A warning of 60 s or less begins inside its last minute, so a reminder would merely
        // repeat it.
        if (!remindedLastMinute && settings.warnFor > 60 && s.secondsLeft <= 60) {
            remindedLastMinute = true;
            return Event::lastMinute();
        }
        return std::nullopt;
    }
    if (s.kind == State::Kind::stop) {
        // Makes later checks return nothing, so the stop is reported once; setOn() and note()
        // leave a stopped session alone too.
        stopped = true;
        return Event::stopped(quiet);
    }
    return std::nullopt;
}

std::string IdleStop::logLine(const Event& event) const {
    switch (event.kind) {
        case Event::Kind::warned:
            return "Idle: no sound, line or operator action for " + minutesAndSeconds(event.quietFor) +
                   "; warning shown with alert sound, stopping in " + minutesAndSeconds(settings.warnFor);
        case Event::Kind::keptRunning:
            return "Idle: kept running (" + std::string(logName(event.activity)) + ") after " +
                   minutesAndSeconds(event.quietFor) + " quiet";
        case Event::Kind::stopped:
            return "Idle: stopped after " + minutesAndSeconds(event.quietFor) +
                   " without sound, line or operator action (Idle stop on)";
        case Event::Kind::switched:
            if (event.on) return "Idle: Idle stop switched on in Settings; quiet counted from now";
            return std::string("Idle: Idle stop switched off in Settings") +
                   (event.cancelledWarning ? "; warning cancelled" : "");
        case Event::Kind::lastMinute: return "Idle: 1:00 left before stopping; alert sounded again";
    }
    return {};
}

std::string IdleStop::startLine() const {
    if (!isOn) return "Idle: Idle stop off in Settings; quiet sessions keep running";
    return "Idle: Idle stop on (warn after " + minutesAndSeconds(settings.idleAfter) + " quiet, stop " +
           minutesAndSeconds(settings.warnFor) + " later)";
}

std::string IdleStop::warningText(double idleFor, int secondsLeft) {
    return "No sound for " + span(idleFor) + ". Stopping in " +
           text::format("%d:%02d", secondsLeft / 60, secondsLeft % 60) + ".";
}

std::string IdleStop::span(double seconds) {
    // Rounding comes before the choice of unit, so 59.6 gives "1 minute".
    const long long n = std::llround(seconds);
    // 90 gives "90 seconds"; from 120 on the minutes are cut, so 179 gives "2 minutes". Zero is a
    // multiple of 60 and gives "0 minutes".
    if (n <= 119 && n % 60 != 0) return std::to_string(n) + " seconds";
    if (n == 60) return "1 minute";
    return std::to_string(n / 60) + " minutes";
}

}  // namespace cantavo
