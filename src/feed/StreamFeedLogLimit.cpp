/*
 * Throttles log lines without owning a timer: callers pass the time and the interval and get back
 * text to write, a time to call again, or neither. note() writes the first event and counts those
 * inside the interval in held, flush() turns that count into one line, and drain() empties it at
 * shutdown. The viewers log works on a number instead, so values in between are skipped and only
 * the latest is told.
 */
#include "feed/StreamFeedLogLimit.h"

namespace cantavo {
namespace {

std::string plural(int n, const std::string& word) { return n == 1 ? word : word + "s"; }

}  // namespace

StreamFeedLogLimit::Noted StreamFeedLogLimit::note(double now, double interval) {
    Noted noted;
    if (lastLogged && now - *lastLogged < interval) {
        // Only the first held event asks for a flush. With an interval of 5 and a line written at
        // 10, an event at 12 returns flushAt 15 and one at 13 just raises held to 2.
        if (held++ == 0) noted.flushAt = *lastLogged + interval;
        return noted;
    }
    lastLogged = now;
    // Events still held when the interval ran out unflushed are told with this one: two held give
    // more(3).
    noted.line = held == 0 ? first : more(held + 1);
    held = 0;
    return noted;
}

StreamFeedLogLimit::Noted StreamFeedLogLimit::flush(double now, double interval) {
    Noted noted;
    if (held <= 0) return noted;
    // note() may have written a line since this flush was asked for, which restarts the interval;
    // the held events then wait for the new end.
    if (lastLogged && now - *lastLogged < interval) {
        noted.flushAt = *lastLogged + interval;
        return noted;
    }
    noted.line = more(held);
    held = 0;
    lastLogged = now;
    return noted;
}

std::optional<std::string> StreamFeedLogLimit::drain() {
    if (held <= 0) return std::nullopt;
    std::string line = more(held);
    held = 0;
    return line;
}

StreamFeedLogLimit StreamFeedLogLimit::refused() {
    return {"Stream feed refused a connection from outside the local network",
            [](int n) {
                return "Stream feed refused " + std::to_string(n) + " more " + plural(n, "connection") +
                       " from outside the local network";
            },
            std::nullopt, 0};
}

StreamFeedLogLimit StreamFeedLogLimit::notReading() {
    return {"Stream feed dropped a browser that stopped reading",
            [](int n) {
                return "Stream feed dropped " + std::to_string(n) + " more " + plural(n, "browser") +
                       " that stopped reading";
            },
            std::nullopt, 0};
}

StreamFeedLogLimit StreamFeedLogLimit::stalled() {
    return {"Stream feed dropped a browser after a stalled write",
            [](int n) {
                return "Stream feed dropped " + std::to_string(n) + " more " + plural(n, "browser") +
                       " after a stalled write";
            },
            std::nullopt, 0};
}

std::string StreamFeedViewersLog::line(int count) {
    return count == 0 ? "Stream feed: no one connected" : "Stream feed: " + std::to_string(count) + " connected";
}

StreamFeedViewersLog::Step StreamFeedViewersLog::report(int count, double now, double interval) {
    latest = count;
    return check(now, interval);
}

StreamFeedViewersLog::Step StreamFeedViewersLog::check(double now, double interval) {
    Step step;
    // A count that is back at the logged value leaves nothing to tell: 3, 4, 3 within one interval
    // writes no second line.
    if (latest == logged) return step;
    if (!lastLogged || now - *lastLogged >= interval) {
        logged = latest;
        lastLogged = now;
        step.line = line(latest);
        return step;
    }
    step.checkAt = *lastLogged + interval;
    return step;
}

std::optional<std::string> StreamFeedViewersLog::drain() {
    std::optional<std::string> out;
    if (logged != latest) out = line(latest);
    *this = {};
    return out;
}

}  // namespace cantavo
