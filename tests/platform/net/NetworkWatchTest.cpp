// The watch of the way out to the network, in a network namespace of its own (a user namespace
// maps this user to root there): a veth pair, a default route over it and the link going down;
// and the reading of hostile routing messages.
#include "platform/net/NetworkWatch.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/net/RouteTable.h"
#include "support/Child.h"
#include "support/NetworkNamespace.h"

namespace cantavo {
namespace {

using testing::ip;

// Runs inside the namespace only, started by the test below.
TEST(NetworkWatchInNamespace, ADefaultRouteOverAnUpLinkSatisfiesIt) {
    // Each ip command below changes links and routes of whatever namespace it runs in, so outside
    // a namespace of its own the test must stop before the first of them.
    if (!testing::insideNetworkNamespace())
        GTEST_SKIP() << "runs inside its own network namespace, started by NetworkWatch.*";
    // Guards answers, which the callback appends to while the test body polls it. Both are
    // declared before watch, so they still exist while watch is being destroyed.
    std::mutex lock;
    std::vector<bool> answers;
    // Empty until the first answer arrives. An empty optional equals neither true nor false, so
    // the comparisons below cannot take "not told yet" for "not satisfied".
    auto last = [&]() -> std::optional<bool> {
        std::lock_guard guard(lock);
        if (answers.empty()) return std::nullopt;
        return answers.back();
    };
    auto watch = net::NetworkWatch::start([&](bool satisfied) {
        std::lock_guard guard(lock);
        answers.push_back(satisfied);
    });
    ASSERT_TRUE(watch);
    ASSERT_TRUE(testing::waitFor([&] { return last().has_value(); }));
    EXPECT_EQ(last(), false) << "a fresh namespace has no route out";

    // The loopback of a new namespace starts down, and the kernel refuses a route over a link that
    // is down.
    ip("link set lo up");
    ip("route add default dev lo");
    // A veth end has a carrier only while its peer is up, so both ends are brought up: cv0 is the
    // way out and cv1 stands for the other side of the cable.
    ip("link add cv0 type veth peer name cv1");
    ip("link set cv1 up");
    ip("link set cv0 up");
    ip("addr add 10.77.0.1/24 dev cv0");
    EXPECT_EQ(last(), false) << "a default route by the loopback is no way out";
    // Adding a second default route of the same metric would fail with "File exists", so this one
    // has to go first.
    ip("route del default dev lo");

    ip("route add default via 10.77.0.2 dev cv0");
    EXPECT_TRUE(testing::waitFor([&] { return last() == true; }, 1)) << "satisfied within 1 s";
    ip("link set cv0 down");
    EXPECT_TRUE(testing::waitFor([&] { return last() == false; }, 1)) << "the link went down";
    // Taking cv0 down made the kernel drop the routes over it. Bringing it up does not restore the
    // default route, so it is added again.
    ip("link set cv0 up");
    ip("route add default via 10.77.0.2 dev cv0");
    EXPECT_TRUE(testing::waitFor([&] { return last() == true; }, 1));
    // Only the peer goes down: cv0 stays up and keeps its route but loses its carrier, so this
    // change shows in the link's flags and not in the routes.
    ip("link set cv1 down");
    EXPECT_TRUE(testing::waitFor([&] { return last() == false; }, 1)) << "the peer went down: no carrier";
    // Declared after watch and so released before watch is destroyed; a callback waiting for the
    // lock is not held up during the teardown.
    std::lock_guard guard(lock);
    // Neighbouring answers must differ: false, true, false, true, false passes, while false, false
    // would mean that an event without a change was passed on.
    for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_NE(answers[i], answers[i - 1]) << "only changes are told";
}

// The guards of this test and the one above are opposite, so in any one process one of them runs
// and the other is skipped. That also keeps the inner run from starting yet another namespace.
TEST(NetworkWatch, FollowsRoutesAndLinksInANetworkNamespaceOfItsOwn) {
    if (testing::insideNetworkNamespace()) GTEST_SKIP();
    testing::runInNetworkNamespace("NetworkWatchInNamespace.*");
}

// Builds netlink messages the way the kernel lays them out.
struct Messages {
    std::vector<std::uint8_t> bytes;

    // Appends a header whose length is still 0, the body and the attributes, then fills in the
    // length. A default route comes to 16 + 12 + 2 x 8 = 44 bytes, a link to 16 + 16 = 32.
    template <class T>
    void message(std::uint16_t type, const T& body,
                 const std::vector<std::pair<std::uint16_t, std::uint32_t>>& attrs = {}) {
        const std::size_t start = bytes.size();
        nlmsghdr header{};
        header.nlmsg_type = type;
        append(header);
        append(body);
        for (auto [kind, value] : attrs) {
            rtattr a{};
            // The length of an attribute counts its own 4-byte header: 4 + 4 = 8.
            a.rta_len = sizeof(rtattr) + sizeof(value);
            a.rta_type = kind;
            append(a);
            append(value);
        }
        // The total is known only now. It is copied to start because nlmsg_len is the first field
        // of the header, and it counts from this message's start, as earlier messages may lie
        // before it.
        const auto length = static_cast<std::uint32_t>(bytes.size() - start);
        std::memcpy(bytes.data() + start, &length, sizeof(length));
    }
    void link(int index, unsigned flags) {
        ifinfomsg l{};
        l.ifi_index = index;
        l.ifi_flags = flags;
        message(RTM_NEWLINK, l);
    }
    // The destination length stays 0, which makes it a default route. The header names the main
    // table whatever the caller asks for, and the real table goes into RTA_TABLE; the case with
    // table 100 therefore holds only if the attribute wins over the header.
    void defaultRoute(int index, std::uint32_t table = RT_TABLE_MAIN, unsigned char type = RTN_UNICAST) {
        rtmsg r{};
        r.rtm_family = AF_INET;
        r.rtm_table = RT_TABLE_MAIN;
        r.rtm_type = type;
        message(RTM_NEWROUTE, r, {{RTA_TABLE, table}, {RTA_OIF, static_cast<std::uint32_t>(index)}});
    }
    // Copies the raw bytes of the value and pads to the four-byte boundary on which netlink
    // headers and attributes must start.
    template <class T>
    void append(const T& value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(value));
        while (bytes.size() % 4) bytes.push_back(0);
    }
};

TEST(RouteTable, ADefaultRouteCountsOnlyOverAnUpLinkWithACarrier) {
    struct Case {
        const char* name;
        unsigned flags;
        std::uint32_t table;
        unsigned char type;
        bool satisfied;
    };
    const Case cases[] = {
        {"up with a carrier", IFF_UP | IFF_RUNNING, RT_TABLE_MAIN, RTN_UNICAST, true},
        {"up without a carrier", IFF_UP, RT_TABLE_MAIN, RTN_UNICAST, false},
        {"down", 0, RT_TABLE_MAIN, RTN_UNICAST, false},
        {"the loopback", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, RT_TABLE_MAIN, RTN_UNICAST, false},
        {"another table", IFF_UP | IFF_RUNNING, 100, RTN_UNICAST, false},
        {"an unreachable route", IFF_UP | IFF_RUNNING, RT_TABLE_MAIN, RTN_UNREACHABLE, false},
    };
    // A fresh table for each case, so no link or route of an earlier one can satisfy it. The link
    // and the route share index 3, which is what ties them together.
    for (const auto& c : cases) {
        Messages m;
        m.link(3, c.flags);
        m.defaultRoute(3, c.table, c.type);
        net::RouteTable table;
        EXPECT_TRUE(table.absorb(m.bytes));
        EXPECT_EQ(table.satisfied(), c.satisfied) << c.name;
    }
    Messages unknownLink;
    unknownLink.defaultRoute(9);
    net::RouteTable table;
    table.absorb(unknownLink.bytes);
    EXPECT_FALSE(table.satisfied()) << "a route by a link never listed";
}

TEST(RouteTable, HostileMessagesAreSkippedWithoutReadingPastTheirBuffer) {
    Messages good;
    good.link(3, IFF_UP | IFF_RUNNING);
    good.defaultRoute(3);
    std::vector<std::vector<std::uint8_t>> hostile;
    // Every cut of a good buffer.
    for (std::size_t n = 0; n < good.bytes.size(); ++n)
        hostile.emplace_back(good.bytes.begin(), good.bytes.begin() + static_cast<long>(n));
    // A length of 0, one that is too short, one far beyond the buffer.
    for (std::uint32_t length : {0u, 3u, 0xffffffffu}) {
        auto b = good.bytes;
        // Overwrites the length of the first message, the link. A length of 0 would keep a reader
        // that steps by it in place, 3 is less than the 16-byte header, and 0xffffffff rounded up
        // to four in 32 bits wraps to 0.
        std::memcpy(b.data(), &length, sizeof(length));
        hostile.push_back(b);
    }
    // An attribute whose length runs past its message.
    {
        Messages m;
        m.link(3, IFF_UP | IFF_RUNNING);
        m.defaultRoute(3);
        // The route ends the buffer with two attributes of 8 bytes each, so the first starts at 76
        // - 16 = 60. Its length is its first field, and 0xfff0 claims 65520 bytes where 16 are
        // left.
        const std::size_t firstAttribute = m.bytes.size() - 2 * (sizeof(rtattr) + 4);
        std::uint16_t huge = 0xfff0;
        std::memcpy(m.bytes.data() + firstAttribute, &huge, sizeof(huge));
        hostile.push_back(m.bytes);
    }
    // The cuts are 0 to 75 bytes long and each lacks at least the end of the route. The altered
    // buffers keep the full 76 bytes, so for them no verdict is checked, only that reading them
    // ends within bounds.
    for (const auto& bytes : hostile) {
        net::RouteTable table;
        table.absorb(bytes);
        // Whatever it read, it did not read beyond (the sanitizers watch that), and a cut message
        // that lost its route says nothing is there.
        if (bytes.size() < good.bytes.size()) {
            EXPECT_FALSE(table.satisfied()) << bytes.size() << " bytes";
        }
    }
    Messages done;
    nlmsghdr end{};
    done.message(NLMSG_DONE, end);
    // absorb gives false at the end of a dump and true for the ordinary messages above, so its
    // result tells whether to go on reading and not whether there is a way out.
    net::RouteTable table;
    EXPECT_FALSE(table.absorb(done.bytes)) << "the end of a dump";
}

}  // namespace
}  // namespace cantavo
