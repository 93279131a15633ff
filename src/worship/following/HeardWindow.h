#pragma once
// One decoded window of worship audio: what the singers were heard to sing in a few seconds, in
// Korean and in English, with how sure each decode was. Times are seconds of audio the worship
// listener has received, never wall-clock time.
#include <optional>
#include <string>

namespace cantavo {

struct HeardWindow {
    double known = 0;  // when the window's text became known (the listener's audio at the decode's end)
    std::string korean{};
    float koreanLogprob = 0;  // the average log probability of the Korean decode
    std::string english{};
    float englishLogprob = 0;
    std::optional<double> end{};  // when the window's audio ends, when known

    bool operator==(const HeardWindow&) const = default;
};

}  // namespace cantavo
