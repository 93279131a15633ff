#pragma once
// What the kernel's routing netlink messages say about a way out of this computer: the links with
// their flags and the default routes with the links they leave by.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>

namespace cantavo::net {

class RouteTable {
public:
    // Reads one buffer of netlink messages (part of a link or route dump): links and default
    // routes of the main table are kept, everything else is skipped. A message that does not fit
    // its buffer ends the reading. False when the buffer ends the dump (its last message says done
    // or reports an error).
    bool absorb(std::span<const std::uint8_t> bytes);

    // A default route leaves by a link that is up, has a carrier and is not the loopback.
    bool satisfied() const;

    void clear();

private:
    std::map<int, unsigned> linkFlags_;  // interface index -> IFF_* flags
    std::set<int> defaultRouteLinks_;    // interface indexes some default route leaves by
};

}  // namespace cantavo::net
