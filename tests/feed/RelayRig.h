#pragma once
// A phones relay over the live transport, socket and timers against the HTTPS and WebSocket double
// of the maker's service on 127.0.0.1 (real TLS), on a manual executor, with the device token in
// the store of a temporary home and the switch in a settings file read back as the next launch
// reads it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "feed/FeedFakes.h"
#include "feed/StreamFeedRelay.h"
#include "log/SessionLog.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

using Access = StreamFeedRelayAccess;

inline const std::string kToken = "device-token-1";
inline const std::string kSignedOut = "Sign in on this computer to send captions to phones.";
inline const std::string kUnreadable = "The sign-in on this computer could not be read. Trying again.";
inline const std::string kNoServer = "This build has no Cantavo server.";

class NoKeyring final : public ApiKeychain::KeychainStore {
public:
    ApiKeychain::Read read() override { return ApiKeychain::Read::missing(); }
    void remove() override {}
};

// Hands out the live replies and sockets, keeps each attempt's event callback, so a test can
// speak as an old socket would, and runs what a test wants done while a request or an open is
// under way, just before its result goes back.
class Tap final : public StreamFeedRelayTransport {
public:
    explicit Tap(std::shared_ptr<StreamFeedRelayTransport> live) : live_(std::move(live)) {}
    Task<StreamFeedRelayPostResult> post(std::string path, std::string body, StreamFeedRelayHeaders headers) override {
        StreamFeedRelayPostResult result = co_await live_->post(std::move(path), std::move(body), std::move(headers));
        if (auto meanwhile = std::exchange(whilePosting, nullptr)) meanwhile();
        co_return result;
    }
    Task<StreamFeedRelayOpenResult> open(std::string url, StreamFeedRelayHeaders headers, OnEvent onEvent) override {
        callbacks.push_back(onEvent);
        StreamFeedRelayOpenResult result = co_await live_->open(std::move(url), std::move(headers), std::move(onEvent));
        if (auto meanwhile = std::exchange(whileOpening, nullptr)) meanwhile();
        co_return result;
    }
    std::vector<OnEvent> callbacks;
    std::function<void()> whilePosting;
    std::function<void()> whileOpening;

private:
    std::shared_ptr<StreamFeedRelayTransport> live_;
};

struct Rig {
    Rig() {
        keychain->load(executor.date());
        http = std::make_shared<net::HttpClient>(net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});
        tap = std::make_shared<Tap>(std::make_shared<LiveStreamFeedTransport>(api(), executor));
    }
    ~Rig() {
        relay.reset();
        executor.runUntilIdle();
    }

    ApiClient api() {
        ApiClient client;
        if (configured) client.baseURL = service.base();
        client.session = http;
        client.tokens = ApiKeychain::tokenStore(keychain);
        client.machineID = "machine-1";
        client.appVersion = "1.0.54";
        return client;
    }

    StreamFeedRelay& make() {
        relay.reset();
        defaults = Settings::openFile(home / "Settings" / "settings.json");
        StreamFeedRelay::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        auto live = StreamFeedRelay::liveAccess(
            api(), true, [k = keychain] { return k->holdsToken(); }, [k = keychain] { return k->failure(); });
        environment.access = [this, live] {
            ++asked;
            return scripted ? *scripted : live();
        };
        environment.transport = tap;
        environment.addresses = StreamFeedRelayAddresses{ServiceDouble::kPhonesPage, "127.0.0.1"};
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        environment.willTerminate = &quit;
        relay = std::make_unique<StreamFeedRelay>(std::move(environment));
        relay->attach(content, worship, *defaults);
        return *relay;
    }

    // The switch as the next launch reads it.
    std::optional<bool> savedSwitch() {
        return Settings::openFile(home / "Settings" / "settings.json")->boolValue(StreamFeedRelay::kOnKey);
    }
    void signIn() { keychain->save(kToken); }

    bool until(const std::function<bool()>& done) { return executor.runUntil(done); }
    bool live() {
        return until([&] { return relay->phase().kind == StreamFeedRelayPhase::Kind::live; });
    }

    ServiceDouble service;
    ManualExecutor executor;
    TempFolder home;
    SessionLog log{home / "Logs"};
    std::shared_ptr<ApiKeychain> keychain =
        std::make_shared<ApiKeychain>(home / "Cantavo" / "device-token", std::make_unique<NoKeyring>(), log);
    std::shared_ptr<const net::HttpClient> http;
    std::shared_ptr<Tap> tap;
    bool configured = true;
    std::optional<Access> scripted;
    int asked = 0;
    std::unique_ptr<Settings> defaults;
    FakeContent content;
    FakeWorshipLook worship;
    Signal<> quit;
    std::vector<std::string> lines;
    std::unique_ptr<StreamFeedRelay> relay;
};

inline std::vector<nlohmann::json> stateFrames(const ServiceDouble& service) {
    std::vector<nlohmann::json> frames;
    for (const auto& text : service.published()) {
        auto frame = nlohmann::json::parse(text, nullptr, false);
        if (frame.is_object() && frame.value("type", "") == "state") frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace cantavo::testing
