#pragma once
// The phones relay: carries the projector picture to phones through the maker's service.
#include <string>

namespace cantavo {

class StreamFeedRelay {
public:
    // The log line of the most phones that watched during one captioning run:
    // "Phones: 1 phone at most", "Phones: 3 phones at most".
    static std::string peakLine(int count);
};

}  // namespace cantavo
