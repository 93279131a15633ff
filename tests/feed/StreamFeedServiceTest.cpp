/*
 * Tests the service that keeps the switch and the key in the settings, builds the list of links,
 * and creates or drops the server as the switch changes. make() gives it in-memory settings, an
 * address list the test can edit and a factory for real StreamFeed servers, so requests travel
 * over actual sockets. Results come through the ManualExecutor, so tests pump it, directly or
 * through waitFor(), before they check anything the server reports. Calling make() again on the
 * same fixture acts as a new launch with the settings kept.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "feed/FeedClient.h"
#include "feed/FeedFakes.h"
#include "feed/StreamFeedPage.h"
#include "feed/StreamFeedService.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::FakeContent;
using testing::FakeWorshipLook;
using testing::FeedClient;

class StreamFeedServiceTest : public ::testing::Test {
protected:
    // The service gets pointers to fixture members and lambdas that capture the fixture, so it
    // must be gone before the fixture is.
    std::unique_ptr<StreamFeedService> make() {
        StreamFeedService::Environment env;
        env.executor = &executor_;
        env.defaults = defaults_.get();
        env.worship = &worship_;
        // Any free port (or the one the test holds) in place of 8787, which another program may use.
        env.makeFeed = [this](std::uint16_t, const std::string& key) {
            // The requested port is ignored, so the links still say 8787 while the server listens
            // elsewhere. Tests that connect take the port from boundPort().
            return std::make_unique<StreamFeed>(executor_, portToUse_, key, std::string(streamFeedPage()), 15,
                                                DiagnosticLog("stream-feed", log_));
        };
        env.addresses = [this] { return addresses_; };
        env.watchAddresses = [this](std::function<void()> changed) -> std::shared_ptr<void> {
            // Keeping the callback lets a test announce a network change by calling it. The shared
            // int has no meaning; it is there to return a handle that is not null.
            addressesChanged_ = std::move(changed);
            return std::make_shared<int>(0);
        };
        return std::make_unique<StreamFeedService>(std::move(env));
    }
    template <class F>
    bool waitFor(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            executor_.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    testing::TempFolder folder_;
    SessionLog log_{folder_.path()};
    ManualExecutor executor_;
    std::unique_ptr<Settings> defaults_ = Settings::inMemory();
    FakeWorshipLook worship_;
    FakeContent content_;
    std::vector<std::string> addresses_;
    std::function<void()> addressesChanged_;
    std::uint16_t portToUse_ = 0;
};

TEST_F(StreamFeedServiceTest, FirstLaunchMakesAndKeepsAKeyAndStaysOff) {
    auto service = make();
    const std::string key = service->key();
    ASSERT_EQ(key.size(), 12u);
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    EXPECT_EQ(defaults_->string("streamFeedKey"), key);
    EXPECT_FALSE(service->isOn());
    EXPECT_EQ(StreamFeedService::statusText(service->status()), "Off");
    // The second service reads the same settings, so an equal key shows that it was stored and not
    // made anew.
    service.reset();
    EXPECT_EQ(make()->key(), key);

    // A stored key of the wrong length is not used: a new one of 12 characters replaces it, in the
    // settings too.
    defaults_->setString("streamFeedKey", "short");
    const std::string replaced = make()->key();
    EXPECT_EQ(replaced.size(), 12u);
    EXPECT_EQ(defaults_->string("streamFeedKey"), replaced);
}

TEST_F(StreamFeedServiceTest, StatusTexts) {
    EXPECT_EQ(StreamFeedService::statusText(StreamFeedStatus::waiting()), "Waiting for a browser");
    EXPECT_EQ(StreamFeedService::statusText(StreamFeedStatus::connected(1)), "1 browser connected");
    EXPECT_EQ(StreamFeedService::statusText(StreamFeedStatus::connected(2)), "2 browsers connected");
    // A failure's message is shown as it is, without a prefix.
    EXPECT_EQ(StreamFeedService::statusText(StreamFeedStatus::failed("Port 8787 is in use by another app")),
              "Port 8787 is in use by another app");
}

TEST_F(StreamFeedServiceTest, SwitchedOnItListensAndGivesThePrivateAddressesInOrder) {
    addresses_ = {"192.168.1.20", "127.0.0.1", "10.0.0.7", "8.8.8.8", "192.168.1.20", "172.32.0.1"};
    auto service = make();
    service->attach(content_);
    // Attaching content while the switch is off starts no server.
    EXPECT_FALSE(service->feed());
    service->setOn(true);
    EXPECT_EQ(defaults_->boolValue("streamFeedOn"), true);
    const std::string key = service->key();
    // The links are there as soon as the switch is on, before the server has reported that it is
    // listening.
    EXPECT_EQ(service->urls(),
              (std::vector<std::string>{"http://192.168.1.20:8787/" + key + "/", "http://10.0.0.7:8787/" + key + "/"}));
    ASSERT_TRUE(waitFor([&] { return service->status() == StreamFeedStatus::waiting(); }));

    // The addresses follow the network.
    addresses_ = {"10.0.0.7"};
    addressesChanged_();
    executor_.runUntilIdle();
    EXPECT_EQ(service->urls(), std::vector<std::string>{"http://10.0.0.7:8787/" + key + "/"});

    // The mirror feeds the server: the state a browser reads is the controller's.
    content_.running = true;
    content_.add("Grace and peace.");
    content_.touch();
    executor_.runUntilIdle();
    const std::uint16_t port = service->feed()->boundPort();
    // The state reaches the server some time after the executor has run, so each try opens a new
    // connection and asks again until the line is there.
    ASSERT_TRUE(waitFor([&] {
        FeedClient client(port);
        client.get("/" + key + "/state.json");
        client.readToClose(5);
        return client.received().find("\"lines\":[\"Grace and peace.\"]") != std::string::npos;
    }));

    service->setOn(false);
    EXPECT_EQ(defaults_->boolValue("streamFeedOn"), false);
    EXPECT_TRUE(service->urls().empty());
    // Switching off takes effect within the call: the status and the missing server are checked
    // without pumping.
    EXPECT_EQ(service->status(), StreamFeedStatus::off());
    EXPECT_FALSE(service->feed());
}

TEST_F(StreamFeedServiceTest, ThePageIsServedUnderTheKey) {
    auto service = make();
    // No content has been attached, and the page is served all the same.
    service->setOn(true);
    ASSERT_TRUE(waitFor([&] { return service->status() == StreamFeedStatus::waiting(); }));
    FeedClient client(service->feed()->boundPort());
    client.get("/" + service->key() + "/");
    client.readToClose(5);
    const std::string& bytes = client.received();
    EXPECT_EQ(bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(bytes.find("<title>Cantavo</title>"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.find("\r\n\r\n") + 4), streamFeedPage());
}

TEST_F(StreamFeedServiceTest, APortInUseTurnsTheSwitchOffAndKeepsTheMessage) {
    // Holds a port the way another program would. With IPV6_V6ONLY off, the socket covers IPv4 as
    // well as IPv6, and port 0 lets the system choose.
    const int holder = ::socket(AF_INET6, SOCK_STREAM, 0);
    int off = 0;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    // getsockname has filled in the chosen port in network byte order, so it is converted before
    // the server is told to use it.
    portToUse_ = ntohs(address.sin6_port);

    // Stored before make(), so the service starts with the switch on, as after a relaunch.
    defaults_->setBool("streamFeedOn", true);
    auto service = make();
    EXPECT_TRUE(service->isOn());
    service->attach(content_);
    const std::string message = "Port " + std::to_string(portToUse_) + " is in use by another app";
    // The failure arrives through the executor, so the switch is still on at first. Afterwards the
    // setting is off too, while the status keeps the message so the user can see why.
    ASSERT_TRUE(waitFor([&] { return !service->isOn(); }));
    EXPECT_EQ(service->status(), StreamFeedStatus::failed(message));
    EXPECT_EQ(defaults_->boolValue("streamFeedOn"), false);
    EXPECT_FALSE(service->feed());
    EXPECT_FALSE(service->mirror());
    ::close(holder);
}

TEST_F(StreamFeedServiceTest, SwitchedOnBeforeAttachingServesTheEmptyStateThenOneServer) {
    auto service = make();
    service->setOn(true);
    // Switched on without content, there is a server but no mirror to feed it. Attaching must keep
    // that same server, which comparing the pointers shows.
    StreamFeed* first = service->feed();
    ASSERT_TRUE(first);
    EXPECT_FALSE(service->mirror());
    service->attach(content_);
    EXPECT_EQ(service->feed(), first);
}

}  // namespace
}  // namespace cantavo
