#pragma once
// The stream feed's throttled log lines, as values given the time (seconds of uptime): a repeated
// event is told once, and those that follow within the interval are counted and told in one line
// when it has passed; the count of browsers is told at most once per 5 s.
#include <functional>
#include <optional>
#include <string>

namespace cantavo {

struct StreamFeedLogLimit {
    std::string first;
    std::function<std::string(int)> more;
    std::optional<double> lastLogged;
    int held = 0;

    // What recording an event gives: a line to write now, and/or the time to flush the events held.
    struct Noted {
        std::optional<std::string> line;
        std::optional<double> flushAt;
    };
    Noted note(double now, double interval);
    // The flush: the line for the held events once the interval has passed, else the time to try
    // again; nothing when none are held.
    Noted flush(double now, double interval);
    // At shutdown: the line for the held events, at once.
    std::optional<std::string> drain();

    // The three kinds of the stream feed.
    static StreamFeedLogLimit refused();
    static StreamFeedLogLimit notReading();
    static StreamFeedLogLimit stalled();
};

struct StreamFeedViewersLog {
    int logged = 0;
    int latest = 0;
    std::optional<double> lastLogged;

    // "Stream feed: no one connected", "Stream feed: <n> connected".
    static std::string line(int count);

    struct Step {
        std::optional<std::string> line;
        std::optional<double> checkAt;  // a deferred check is due then
    };
    // The count changed to `count`.
    Step report(int count, double now, double interval);
    // The deferred check.
    Step check(double now, double interval);
    // At shutdown: the line for the latest count when it was not told; then all is reset.
    std::optional<std::string> drain();
};

}  // namespace cantavo
