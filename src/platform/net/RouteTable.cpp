/*
 * Works out from raw netlink dumps whether this computer has a usable way out. absorb() walks the
 * messages of a buffer and records each link's flags and the links that default routes of the main
 * table leave by; satisfied() then joins the two by interface index. Buffers add to what earlier
 * ones left, so a fresh dump needs clear() first.
 */
#include "platform/net/RouteTable.h"

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace cantavo::net {
namespace {

// Netlink structures arrive packed at 4-byte boundaries in a byte buffer: read them by copying.
template <class T>
bool readAt(std::span<const std::uint8_t> bytes, std::size_t offset, T& out) {
    // Offsets are rounded up and may pass the end: a 6-byte last attribute moves the offset to 8.
    // Testing that first keeps the subtraction from wrapping.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
std::size_t aligned(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Calls `fn(type, payload)` for each attribute of `bytes`; stops at the first malformed one.
template <class F>
void forEachAttribute(std::span<const std::uint8_t> bytes, F&& fn) {
    std::size_t offset = 0;
    rtattr attribute{};
    while (readAt(bytes, offset, attribute)) {
        // A length below the header's size would wrap the payload size, and a zero length would
        // never advance.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > bytes.size() - offset) return;
        fn(attribute.rta_type, bytes.subspan(offset + sizeof(rtattr), attribute.rta_len - sizeof(rtattr)));
        offset += aligned(attribute.rta_len);
    }
}

}  // namespace

bool RouteTable::absorb(std::span<const std::uint8_t> bytes) {
    std::size_t offset = 0;
    nlmsghdr header{};
    while (readAt(bytes, offset, header)) {
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > bytes.size() - offset) return true;
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return false;
        auto body = bytes.subspan(offset + sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
        if (header.nlmsg_type == RTM_NEWLINK) {
            ifinfomsg link{};
            if (readAt(body, 0, link)) linkFlags_[link.ifi_index] = link.ifi_flags;
        } else if (header.nlmsg_type == RTM_NEWROUTE) {
            rtmsg route{};
            // Destination length 0 is a default route; the unicast test leaves out unreachable and
            // blackhole routes.
            if (readAt(body, 0, route) && route.rtm_dst_len == 0 && route.rtm_type == RTN_UNICAST) {
                unsigned table = route.rtm_table;
                std::set<int> links;
                forEachAttribute(
                    body.subspan(aligned(sizeof(rtmsg)) <= body.size() ? aligned(sizeof(rtmsg)) : body.size()),
                    [&](unsigned short type, std::span<const std::uint8_t> value) {
                        std::uint32_t number = 0;
                        // The header's table field has only 8 bits; this attribute carries the
                        // full number and wins. It may follow the links, so the table is checked
                        // after the walk.
                        if (type == RTA_TABLE && readAt(value, 0, number)) table = number;
                        if (type == RTA_OIF && readAt(value, 0, number)) links.insert(static_cast<int>(number));
                        if (type == RTA_MULTIPATH) {
                            std::size_t at = 0;
                            rtnexthop hop{};
                            while (readAt(value, at, hop) && hop.rtnh_len >= sizeof(rtnexthop)) {
                                links.insert(hop.rtnh_ifindex);
                                at += aligned(hop.rtnh_len);
                            }
                        }
                    });
                if (table == RT_TABLE_MAIN) defaultRouteLinks_.insert(links.begin(), links.end());
            }
        }
        offset += aligned(header.nlmsg_len);
    }
    return true;
}

bool RouteTable::satisfied() const {
    for (int index : defaultRouteLinks_) {
        auto it = linkFlags_.find(index);
        // A route whose link has not been reported yet counts for nothing, so both dumps are
        // needed for a yes.
        if (it == linkFlags_.end()) continue;
        const unsigned flags = it->second;
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) return true;
    }
    return false;
}

void RouteTable::clear() {
    linkFlags_.clear();
    defaultRouteLinks_.clear();
}

}  // namespace cantavo::net
