#include "feed/StreamFeedRelay.h"

namespace cantavo {

std::string StreamFeedRelay::peakLine(int count) {
    if (count == 1) return "Phones: 1 phone at most";
    return "Phones: " + std::to_string(count) + " phones at most";
}

}  // namespace cantavo
