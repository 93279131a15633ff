/*
 * Runs the local feed server behind a stored switch and publishes the links to it. Attaching
 * content starts the server if the switch was left on; setOn starts and stops it later. While it
 * runs, a mirror pushes projector states into the feed, status reports come back through a
 * callback, and network changes rebuild the links. A failed status turns the switch off and so
 * stops the server by the operator's own path.
 */
#include "feed/StreamFeedService.h"

#include <algorithm>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "feed/StreamFeedHTTP.h"
#include "feed/StreamFeedPage.h"
#include "feed/StreamFeedRelay.h"
#include "platform/net/InterfaceAddresses.h"
#include "platform/net/NetworkWatch.h"

namespace cantavo {

StreamFeedService::StreamFeedService(Environment environment)
    : env_(std::move(environment)), alive_(std::make_shared<Alive>(Alive{this})) {
    CANTAVO_VERIFY(env_.executor && env_.defaults && env_.worship);
    MainExecutor& executor = *env_.executor;
    if (!env_.makeFeed) {
        env_.makeFeed = [&executor](std::uint16_t port, const std::string& key) {
            return std::make_unique<StreamFeed>(executor, port, key, std::string(streamFeedPage()), kPingInterval,
                                                DiagnosticLog("stream-feed"));
        };
    }
    if (!env_.addresses) env_.addresses = &StreamFeedService::lanIPv4Addresses;
    if (!env_.watchAddresses) {
        env_.watchAddresses = [](std::function<void()> changed) -> std::shared_ptr<void> {
            return std::shared_ptr<net::NetworkWatch>(net::NetworkWatch::watchChanges(std::move(changed)));
        };
    }
    Settings& defaults = *env_.defaults;
    key_ = defaults.string(kKeyKey).value_or("");
    // A stored key of another length, or none, is replaced and saved at once, so the next launch
    // builds the same links.
    if (key_.size() != StreamFeedHTTP::kKeyLength) {
        key_ = StreamFeedHTTP::makeKey();
        defaults.setString(kKeyKey, key_);
    }
    isOn_ = defaults.boolValue(kOnKey, false);
}

StreamFeedService::~StreamFeedService() {
    CANTAVO_ASSERT_ON(*env_.executor);
    stop();
}

void StreamFeedService::attach(ProjectorContentSource& content) {
    CANTAVO_ASSERT_ON(*env_.executor);
    content_ = &content;
    if (env_.relay) env_.relay->attach(content, *env_.worship, *env_.defaults);
    if (isOn_) start();
}

void StreamFeedService::setOn(bool on) {
    CANTAVO_ASSERT_ON(*env_.executor);
    if (on == isOn_) return;
    isOn_ = on;
    env_.defaults->setBool(kOnKey, on);
    if (on) {
        start();
    } else {
        stop();
    }
    changed();
}

void StreamFeedService::start() {
    if (feed_) return;
    failing_ = false;
    feed_ = env_.makeFeed(kPort, key_);
    StreamFeed* feed = feed_.get();
    std::weak_ptr<Alive> weak = alive_;
    // Drops a report when the service is gone or this feed is no longer the current one, as after
    // a quick off and on.
    feed->setOnStatus([weak, feed](const StreamFeedStatus& status) {
        auto alive = weak.lock();
        if (alive && alive->service->feed_.get() == feed) alive->service->statusChanged(status);
    });
    feed->start();
    if (content_) {
        // The mirror's callback holds the feed as a raw pointer, so the mirror must go before the
        // feed does; stop keeps that order.
        mirror_ = std::make_unique<StreamFeedMirror>(*env_.executor, *content_, *env_.worship, *env_.defaults,
                                                     env_.hold, nullptr,
                                                     [feed](const ProjectorFeedState& state) { feed->update(state); });
        mirror_->start();
    }
    refreshURLs();
    MainExecutor& executor = *env_.executor;
    monitor_ = env_.watchAddresses([&executor, weak] {
        // The watch may call on any thread, so the refresh is posted to the main executor and
        // skipped if the service has gone by then.
        executor.post([weak] {
            if (auto alive = weak.lock()) alive->service->refreshURLs();
        });
    });
}

void StreamFeedService::stop() {
    if (mirror_) mirror_->stop();
    mirror_.reset();
    monitor_.reset();
    if (feed_) {
        // Detached first, so that stopping the feed cannot report back into statusChanged.
        feed_->setOnStatus(nullptr);
        feed_->stop();
        feed_.reset();
    }
    bool notify = !urls_.empty();
    urls_.clear();
    // After a failure the failed status is kept, so the panel can still show it with the switch
    // off; the next start clears the mark.
    if (!failing_ && !(status_ == StreamFeedStatus::off())) {
        status_ = StreamFeedStatus::off();
        notify = true;
    }
    if (notify) changed();
}

void StreamFeedService::statusChanged(const StreamFeedStatus& status) {
    if (status == status_) return;
    status_ = status;
    if (status.kind == StreamFeedStatus::Kind::failed) {
        // Must precede setOn, whose call to stop would otherwise overwrite the failed status with
        // off.
        failing_ = true;
        // Writes the switch off and stops the server; the failure stays as the status.
        setOn(false);
    }
    changed();
}

void StreamFeedService::refreshURLs() {
    // A refresh posted before stop can run after it and would otherwise bring back links to a
    // stopped server.
    if (!feed_) return;
    std::vector<std::string> next;
    for (const auto& address : privateIPv4(env_.addresses()))
        next.push_back("http://" + address + ":" + std::to_string(kPort) + "/" + key_ + "/");
    if (next == urls_) return;
    urls_ = std::move(next);
    changed();
}

std::vector<std::string> StreamFeedService::privateIPv4(const std::vector<std::string>& addresses) {
    std::vector<std::string> kept;
    for (const auto& address : addresses) {
        // Loopback is dropped because other computers cannot reach this one by it. Repeats are
        // dropped too, in the order given: A, B, A becomes A, B.
        if (!StreamFeedHTTP::isPrivatePeer(address) || address.rfind("127.", 0) == 0) continue;
        if (std::find(kept.begin(), kept.end(), address) == kept.end()) kept.push_back(address);
    }
    return kept;
}

std::vector<std::string> StreamFeedService::lanIPv4Addresses() { return privateIPv4(net::upIPv4Addresses()); }

}  // namespace cantavo
