#pragma once
// What the sign-in asks of the application's watch of the network, and tells it: whether this
// computer is online (the network reachable and requests to the service not failing), what to do
// each time it comes back online, and how its requests went. Main executor only.
#include <exception>
#include <functional>

#include "core/Signal.h"

namespace cantavo {

class ConnectivityMonitor {
public:
    virtual ~ConnectivityMonitor() = default;
    virtual bool networkConnected() const = 0;
    virtual bool requestsFailing() const = 0;
    bool online() const { return networkConnected() && !requestsFailing(); }
    // Run at every return to online, in the order added; never removed.
    virtual void addOnlineAction(std::function<void()> action) = 0;
    // A request failed: counted only when it failed for the network's sake, which the answer says.
    virtual bool reportFailure(const std::exception_ptr& error) = 0;
    virtual void reportSuccess() = 0;
    // Called after either flag changed, until the connection goes.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) = 0;
};

}  // namespace cantavo
