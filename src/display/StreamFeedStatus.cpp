/*
 * Turns a feed status into the one line shown to the user, with the browser count or failure
 * message put in.
 */
#include "display/StreamFeedStatus.h"

namespace cantavo {

std::string StreamFeedStatus::text() const {
    switch (kind) {
        case Kind::off: return "Off";
        case Kind::waiting: return "Waiting for a browser";
        case Kind::connected:
            return browsers == 1 ? "1 browser connected" : std::to_string(browsers) + " browsers connected";
        case Kind::failed: return failure;
    }
    return {};
}

}  // namespace cantavo
