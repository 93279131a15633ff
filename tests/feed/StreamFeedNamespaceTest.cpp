// The stream feed on addresses a test may not reach on a real network: in a network namespace of
// its own (a user namespace maps this user to root there), public addresses on the loopback link
// are refused as peers, private ones are served, two veth links give both their addresses, and an
// added address is heard as a change.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/MainExecutor.h"
#include "feed/FeedClient.h"
#include "feed/StreamFeed.h"
#include "feed/StreamFeedService.h"
#include "platform/net/NetworkWatch.h"
#include "log/SessionLog.h"
#include "support/NetworkNamespace.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::FeedClient;
using testing::ip;

constexpr const char* kKey = "namespace001";

// Runs inside the namespace only, started by the test below.
TEST(StreamFeedInNamespace, RefusesPublicPeersAndListsPrivateAddresses) {
    if (!testing::insideNetworkNamespace())
        GTEST_SKIP() << "runs inside its own network namespace, started by StreamFeedNamespace.*";
    ip("link set lo up");
    ip("addr add 8.8.8.8/32 dev lo");
    ip("addr add 172.32.0.1/32 dev lo");
    ip("addr add 2001:db8::1/128 dev lo nodad");
    ip("link add cf0 type veth peer name cf1");
    ip("link add cf2 type veth peer name cf3");
    ip("addr add 192.168.1.20/24 dev cf0");
    ip("addr add 10.0.0.7/24 dev cf2");
    for (const char* link : {"cf0", "cf1", "cf2", "cf3"}) ip(std::string("link set ") + link + " up");

    EXPECT_EQ(StreamFeedService::lanIPv4Addresses(), (std::vector<std::string>{"192.168.1.20", "10.0.0.7"}));

    // The service hears of every address change, whether or not the way out changed.
    std::atomic<int> changes{0};
    auto watch = net::NetworkWatch::watchChanges([&] { ++changes; });
    ASSERT_TRUE(watch);
    auto waitForChanges = [&](int atLeast) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (changes.load() < atLeast && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return changes.load() >= atLeast;
    };
    EXPECT_TRUE(waitForChanges(1)) << "told once at the start";
    const int before = changes.load();
    ip("addr add 192.168.2.30/24 dev cf0");
    EXPECT_TRUE(waitForChanges(before + 1)) << "an added address is a change";
    watch.reset();
    EXPECT_EQ(StreamFeedService::lanIPv4Addresses(),
              (std::vector<std::string>{"192.168.1.20", "192.168.2.30", "10.0.0.7"}));

    testing::TempFolder folder;
    SessionLog log(folder.path());
    ManualExecutor executor;
    StreamFeed feed(executor, 0, kKey, "<!DOCTYPE html>", 15, DiagnosticLog("stream-feed", log));
    feed.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (feed.boundPort() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(feed.boundPort(), 0);
    for (const char* address : {"8.8.8.8", "172.32.0.1", "2001:db8::1"}) {
        FeedClient outsider(feed.boundPort(), address, 0, address);
        ASSERT_TRUE(outsider.connected()) << address;
        outsider.get(std::string("/") + kKey + "/state.json");
        EXPECT_TRUE(outsider.readToClose(5)) << address;
        EXPECT_EQ(outsider.received(), "") << address;
    }
    FeedClient neighbour(feed.boundPort(), "192.168.1.20", 0, "192.168.1.20");
    neighbour.get(std::string("/") + kKey + "/state.json");
    neighbour.readToClose(5);
    EXPECT_EQ(neighbour.received().rfind("HTTP/1.1 200 OK", 0), 0u);
    feed.stop();
    bool refused = false;
    for (const auto& line : log.heldLines())
        refused = refused || line.find("Stream feed refused a connection from outside the local network") != std::string::npos;
    EXPECT_TRUE(refused);
}

TEST(StreamFeedNamespace, RefusesPublicPeersInANetworkNamespaceOfItsOwn) {
    if (testing::insideNetworkNamespace()) GTEST_SKIP();
    testing::runInNetworkNamespace("StreamFeedInNamespace.*");
}

}  // namespace
}  // namespace cantavo
