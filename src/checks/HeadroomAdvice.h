#pragma once
// How many graphics surfaces the process can still make, and the advice a low count gives: a log
// line, and once per kind of check a suggestion to restart the application.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace cantavo {

// Counts the surfaces the process can still make, up to a limit. This system sets no
// per-process limit on graphics surfaces, so there is nothing to count: none, "not measured".
struct SurfaceProbe {
    static std::optional<int> headroom(int limit);
};

struct HeadroomAdvice {
    enum class Moment { start, running };
    enum class Warning {
        beforeService,  // at the start of a session: restart the application before the service
        atNextPause,    // during a session: restart the application at the next pause
    };

    static constexpr int kEnough = 3000;
    static constexpr int kSurfaces = 16384;

    std::function<std::optional<int>()> probe = [] { return SurfaceProbe::headroom(kEnough); };
    std::set<Moment> told;
    std::optional<int> knownLow;

    // "Graphics buffers in use: 13385 of 16384" for 2999 free; "... at most 13384 of 16384" from
    // 3000 on.
    static std::string logLine(int headroom);

    // A warning the first time a count under 3000 comes at each moment, and the log line; nothing
    // at all for a count not measured.
    std::pair<std::optional<Warning>, std::optional<std::string>> advise(std::optional<int> headroom, Moment at);
};

}  // namespace cantavo
