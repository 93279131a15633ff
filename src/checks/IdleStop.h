#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/Time.h"

namespace cantavo {

class Settings;

// The rule that ends a captioning session nobody uses: after `idleAfter` without sound, a new line
// or anything the operator did it raises a warning, and when the warning ran `warnFor` with still
// nothing, it says the session is to stop. It also writes the session-log lines that explain each
// step and the banner's text. A plain value without a clock: every call is given the time.
struct IdleStop {
    struct Settings {
        double idleAfter = 1200;
        double warnFor = 300;
        bool operator==(const Settings&) const = default;

        // The "idleStopEnabled" switch: its value when it is a boolean, else on.
        static bool isEnabled(const cantavo::Settings& store);
    };
    static constexpr const char* kEnabledKey = "idleStopEnabled";

    // What the banner shows.
    struct State {
        enum class Kind { warning, running, stop };
        Kind kind = Kind::running;
        int secondsLeft = 0;  // of a warning, at least 1
        static State warning(int secondsLeft) { return {Kind::warning, secondsLeft}; }
        static State running() { return {Kind::running, 0}; }
        static State stop() { return {Kind::stop, 0}; }
        bool operator==(const State&) const = default;
    };

    // Something that proves the session is in use.
    enum class Activity { sound, line, operatorAction, keepRunning };
    // "sound", "line", "operator action", "Keep Running".
    static std::string_view logName(Activity activity);

    struct Event {
        enum class Kind { warned, keptRunning, stopped, switched, lastMinute };
        Kind kind = Kind::warned;
        double quietFor = 0;                  // warned, keptRunning, stopped
        Activity activity = Activity::sound;  // keptRunning
        bool on = false;                      // switched
        bool cancelledWarning = false;        // switched
        bool operator==(const Event&) const = default;

        static Event warned(double quiet) { return {Kind::warned, quiet}; }
        static Event keptRunning(Activity a, double quiet) { return {Kind::keptRunning, quiet, a}; }
        static Event stopped(double quiet) { return {Kind::stopped, quiet}; }
        static Event switched(bool on, bool cancelled) { return {Kind::switched, 0, Activity::sound, on, cancelled}; }
        static Event lastMinute() { return {Kind::lastMinute}; }
    };

    Settings settings;
    std::optional<Date> quietSince;  // present exactly while a judging period runs
    std::optional<Date> warnedAt;
    bool remindedLastMinute = false;
    bool stopped = false;
    bool isOn = true;

    bool isJudging() const { return quietSince.has_value(); }

    // Starts and ends a judging period; the switch keeps its value.
    void startJudging(Date now);
    void endJudging();

    std::optional<Event> setOn(bool on, Date now);
    std::optional<Event> note(Activity activity, Date now);
    State state(Date now) const;
    std::optional<Event> check(Date now);

    std::string logLine(const Event& event) const;
    std::string startLine() const;

    // "No sound for 20 minutes. Stopping in 4:59."
    static std::string warningText(double idleFor, int secondsLeft);
    // "30 seconds", "1 minute", "20 minutes".
    static std::string span(double seconds);
};

}  // namespace cantavo
