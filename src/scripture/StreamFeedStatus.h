#pragma once
// Whether the stream feed is serving the projector picture to browsers and phones: a verse that no
// display took is still seen there. The stream feed implements it; until it runs, StreamFeedOff
// stands in. Main thread only.
#include <functional>

#include "core/Signal.h"

namespace cantavo {

class StreamFeedStatus {
public:
    virtual ~StreamFeedStatus() = default;
    virtual bool isOn() const = 0;
    // Calls `changed` after isOn() changed, until the connection goes.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) = 0;
};

// A stream feed that is never switched on.
class StreamFeedOff final : public StreamFeedStatus {
public:
    bool isOn() const override { return false; }
    Connection observe(std::function<void()>) override { return {}; }
};

}  // namespace cantavo
