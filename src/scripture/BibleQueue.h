#pragma once
#include <optional>
#include <string_view>

#include "scripture/SpokenReference.h"

namespace cantavo {

// The operator's queue of verses that may be put on the screen.
class BibleQueue {
public:
    // The reference a typed text names: Korean or English as spoken ("요 3:16", "John 3:16"), else
    // a compact English form with short book names ("Ps 23", "1 jn 4:8", "gen. 1.1"). Only the first
    // book, the chapter and the verses matter; they are not checked against any Bible here.
    static std::optional<SpokenReference> typedReference(std::string_view text);
};

}  // namespace cantavo
