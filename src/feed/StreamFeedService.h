#pragma once
// The application's one local stream feed: the operator's switch ("streamFeedOn"), the secret
// path key ("streamFeedKey"), the feed server on port 8787 with the mirror that feeds it, the
// addresses at which browsers on this network reach it, and the status its panel shows. Main
// executor only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/StreamFeedState.h"
#include "feed/StreamFeed.h"
#include "feed/StreamFeedMirror.h"

namespace cantavo {

class MainExecutor;
class ProjectorContentSource;
class Settings;
class StreamFeedRelay;
class WorshipLyricsSource;
namespace net {
class NetworkWatch;
}

class StreamFeedService final : public StreamFeedState {
public:
    static constexpr std::uint16_t kPort = 8787;
    static constexpr double kPingInterval = 15;
    static constexpr const char* kOnKey = "streamFeedOn";
    static constexpr const char* kKeyKey = "streamFeedKey";

    using MakeFeed = std::function<std::unique_ptr<StreamFeed>(std::uint16_t port, const std::string& key)>;
    using Addresses = std::function<std::vector<std::string>()>;
    // Starts watching the network's addresses, calling the function (on any thread) at each change;
    // gives what holds the watch.
    using WatchAddresses = std::function<std::shared_ptr<void>(std::function<void()> changed)>;

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        WorshipLyricsSource* worship = nullptr;
        MakeFeed makeFeed;              // default: the server with the built-in page
        Addresses addresses;            // default: lanIPv4Addresses()
        WatchAddresses watchAddresses;  // default: the kernel's address changes
        Seconds hold{StreamFeedMirror::kHoldSeconds};
        // The phones relay, which mirrors the same content; none: no relay.
        StreamFeedRelay* relay = nullptr;
    };

    explicit StreamFeedService(Environment environment);
    ~StreamFeedService() override;
    StreamFeedService(const StreamFeedService&) = delete;
    StreamFeedService& operator=(const StreamFeedService&) = delete;

    // Once, when the main window first appears: the content the mirror reads (and the relay's);
    // starts the server when the switch is on.
    void attach(ProjectorContentSource& content);

    bool isOn() const override { return isOn_; }
    void setOn(bool on) override;
    std::vector<std::string> urls() const override { return urls_; }
    StreamFeedStatus status() const override { return status_; }

    const std::string& key() const { return key_; }
    StreamFeed* feed() const { return feed_.get(); }
    StreamFeedMirror* mirror() const { return mirror_.get(); }
    void refreshURLs();

    // The panel's text of a status.
    static std::string statusText(const StreamFeedStatus& status) { return status.text(); }
    // This computer's private IPv4 addresses (not 127.x), each once, in interface order.
    static std::vector<std::string> lanIPv4Addresses();
    static std::vector<std::string> privateIPv4(const std::vector<std::string>& addresses);

private:
    struct Alive {
        StreamFeedService* service;
    };
    void start();
    void stop();
    void statusChanged(const StreamFeedStatus& status);

    Environment env_;
    std::unique_ptr<StreamFeed> feed_;
    std::unique_ptr<StreamFeedMirror> mirror_;
    ProjectorContentSource* content_ = nullptr;
    std::shared_ptr<void> monitor_;
    bool failing_ = false;
    std::string key_;
    StreamFeedStatus status_;
    std::vector<std::string> urls_;
    bool isOn_ = false;
    std::shared_ptr<Alive> alive_;
};

}  // namespace cantavo
