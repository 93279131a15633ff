#pragma once
// Watches this computer's way out to the network over rtnetlink: it is satisfied while a default
// route leaves by a link that is up (with a carrier) and not the loopback. The kernel's link,
// address and route changes are read on a thread of the watch's own, joined when it goes; each
// change re-reads the links and routes whole.
#include <functional>
#include <memory>

namespace cantavo::net {

class NetworkWatch {
public:
    // Called on the watch's thread: once with the first answer, then at every change of it.
    using Handler = std::function<void(bool satisfied)>;

    // Nothing when the kernel's routing messages cannot be had (no netlink socket); the caller
    // keeps its last answer then.
    static std::unique_ptr<NetworkWatch> start(Handler handler);
    // Calls `changed` on the watch's thread once at the start and after every batch of link,
    // address or route changes, whatever they changed.
    static std::unique_ptr<NetworkWatch> watchChanges(std::function<void()> changed);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

private:
    struct Impl;
    explicit NetworkWatch(std::unique_ptr<Impl> impl);
    static std::unique_ptr<NetworkWatch> begin(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo::net
