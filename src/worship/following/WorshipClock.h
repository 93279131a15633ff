#pragma once
// The worship clock is seconds of audio the worship listener has received; worship log lines name
// it as minutes and seconds.
#include <string>

#include "core/Text.h"

namespace cantavo {

// "%d:%02d" of the whole seconds, truncated: 75.9 gives "1:15", 3725 gives "62:05" (minutes are not
// wrapped into hours). For finite, non-negative times.
inline std::string worshipClockText(double seconds) {
    const long long whole = static_cast<long long>(seconds);
    return text::format("%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace cantavo
