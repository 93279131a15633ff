/*
 * Reads the caption size from the settings and gives a usable number whatever is stored there.
 */
#include "session/CaptionStyle.h"

#include <algorithm>
#include <cmath>

#include "core/Settings.h"

namespace cantavo {

double CaptionStyle::size(const Settings& settings) {
    auto stored = settings.number("captionSize");
    // NaN needs its own test, since std::clamp would return it unchanged.
    if (!stored || std::isnan(*stored)) return kDefaultSize;
    return std::clamp(*stored, kSmallestSize, kLargestSize);
}

}  // namespace cantavo
