#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/InputChoice.h"
#include "core/Time.h"

namespace cantavo {

class Settings;

// The rules that decide when the main window warns about the input of a captioning session, and
// the texts of those warnings: the input clips, the listened channel is silent while another has
// sound, or no signal arrived at all since Start. It also remembers per device how badly the last
// session clipped, so that the next one can open with a reminder.
//
// A plain value: the input alarm watch owns it and calls it on the main thread, twice a second.
class InputAlarm {
public:
    enum class Problem { clipping, silentInput, noSignal };

    struct Event {
        enum class Kind { shown, cleared };
        Kind kind = Kind::shown;
        Problem problem = Problem::clipping;
        static Event shown(Problem p) { return {Kind::shown, p}; }
        static Event cleared(Problem p) { return {Kind::cleared, p}; }
        bool operator==(const Event&) const = default;
    };

    // What the warning bar shows.
    struct Display {
        enum class Kind { clipping, noSignal, silentInput, notice, trace, none };
        Kind kind = Kind::none;
        std::string text;
        static Display none() { return {}; }
        bool operator==(const Display&) const = default;
    };

    // The silent listened channel and a channel of the same device with sound, counted from 1.
    struct SilentInput {
        int listened = 1;
        int withSound = 2;
        bool operator==(const SilentInput&) const = default;
    };

    // Holds a silent-input report until it was seen for `showAfter` seconds without a break, and
    // keeps showing it for 10 s after the last report unless the listened channel has sound.
    struct SilentInputHold {
        double showAfter = 10;
        std::optional<SilentInput> current;
        std::optional<Date> seen;
        std::optional<Date> since;

        // Feeds one report; true when what the hold shows changed.
        bool note(const std::optional<SilentInput>& report, bool listenedHasSound, Date now);
    };

    // The clipping record of the last session on one device.
    struct LastSession {
        int clippedMinutes = 0;
        int minutes = 0;
        bool operator==(const LastSession&) const = default;
    };

    std::optional<Problem> problem;
    std::optional<Date> startedAt;
    bool clipHeld = false;
    std::optional<Date> lastFullScale;
    double lastTotal = 0;
    struct Arrival {
        Date at;
        double seconds = 0;
    };
    std::vector<Arrival> recent;
    std::map<int, double> slotMs;
    bool heardSound = false;
    bool hadSession = false;
    SilentInputHold silentHold;
    std::optional<SilentInput> lastSilent;

    bool isRunning() const { return startedAt.has_value(); }
    // Minutes of the session with at least 50 ms at full scale.
    int clippedMinutes() const;
    // Minutes with any time at full scale.
    int peakMinutes() const;

    // Starts the alarm for a new session; a silent input Check Sound already showed is shown at once.
    void begin(Date now, const std::optional<SilentInput>& silentInput);
    // One tick: `fullScale` is the listened input's running total of seconds at full scale since the
    // sound check's reset; `hasSignal` whether the recent speech level is at least -60 dB (none while
    // the sound check cannot tell). Gives what the bar starts and stops showing.
    std::vector<Event> update(Date now, double fullScale, std::optional<bool> hasSignal,
                              const std::optional<SilentInput>& silentInput);
    // While clipping shows: whole seconds since the last full-scale sample.
    std::optional<int> clearSeconds(Date now) const;
    // "The input distorted for 2 minutes this session."
    std::string traceText() const;
    // The session-log line of an event; `gainDb` is the captions input gain.
    std::string logLine(const Event& event, Date now, float gainDb) const;

    static std::string clearingText(int seconds);
    // `device` is the input device's name; `input` the channel the captions use.
    static std::string clippingText(const std::optional<std::string>& device, const std::optional<InputChoice>& input);
    static std::string silentInputText(const SilentInput& silent, bool running);
    // The reminder at Start after a session that clipped in 3 minutes or more.
    static std::optional<std::string> noticeText(const std::optional<LastSession>& last);
    // Milliseconds as the operator reads them: "53 ms" from 9.95 ms up, "9.9 ms" below.
    static std::string msText(double milliseconds);

    // "inputClipping.<device>", or "inputClipping.default" for the system's default input.
    static std::string recordKey(const std::optional<std::string>& device);
    // The stored record of the device; none when absent or not exactly two integers.
    static std::optional<LastSession> lastSession(const std::optional<std::string>& device, const Settings& settings);
    // Stores the record of a finished session: kept when it clipped, removed after a clean session
    // longer than a minute, left alone otherwise.
    static void record(const LastSession& last, const std::optional<std::string>& device, Settings& settings);

private:
    double recentMs() const;
};

}  // namespace cantavo
