/*
 * Carries the relay's posts, sockets and timers over the service client, a WebSocket and the main
 * executor. A post goes through the API client, and its exceptions other than cancellation become
 * the status and text the engine judges. Opening checks the address first, then makes a fresh
 * socket for each call. Timers are kept by token in one map. Posting, opening, arming and
 * cancelling all assert the main executor.
 */
#include "feed/StreamFeedRelayTransport.h"

#include "core/Check.h"
#include "core/WebAddress.h"
#include "feed/RelayWebSocket.h"

namespace cantavo {
namespace {

const std::string kConnectionLost = StreamFeedRelayFault::kConnectionLost;
const std::string kNoServer = "This build has no Cantavo server.";

}  // namespace

LiveStreamFeedTransport::LiveStreamFeedTransport(ApiClient api, MainExecutor& executor)
    : api_(std::move(api)), executor_(executor) {}

// Rethrows the stored exception to sort it by type. A Failure of kind http keeps its status, so a
// 403 stays a 403 for the engine; an exception of another type ends at status 0.
StreamFeedRelayFault LiveStreamFeedTransport::faultOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiClient::Failure& failure) {
        switch (failure.kind()) {
            case ApiClient::Failure::Kind::http: return StreamFeedRelayFault(failure.status(), failure.message());
            case ApiClient::Failure::Kind::signedOut: return StreamFeedRelayFault(401, "sign in first");
            case ApiClient::Failure::Kind::notConfigured: return StreamFeedRelayFault(0, kNoServer);
        }
    } catch (...) {
    }
    return StreamFeedRelayFault(0, kConnectionLost);
}

Task<StreamFeedRelayPostResult> LiveStreamFeedTransport::post(std::string path, std::string body,
                                                              StreamFeedRelayHeaders headers) {
    CANTAVO_ASSERT_ON(executor_);
    if (!api_.baseURL) co_return StreamFeedRelayFault(0, kNoServer);
    net::HttpRequest request = api_.request(path, "POST", Seconds(60));
    request.body = std::move(body);
    for (auto& [name, value] : headers) net::setHeader(request.headers, name, value);
    std::exception_ptr failure;
    try {
        ApiClient::Response response = co_await api_.perform(std::move(request), true, false);
        co_return std::move(response.data);
    } catch (const CancellationError&) {
        // Cancellation stays an exception, because as a fault it would read as a lost connection.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return faultOf(failure);
}

Task<StreamFeedRelayOpenResult> LiveStreamFeedTransport::open(std::string url, StreamFeedRelayHeaders headers,
                                                              OnEvent onEvent) {
    CANTAVO_ASSERT_ON(executor_);
    // The device token travels to the service's own API host over wss, and to no other.
    const auto address = WebAddress::parse(url);
    const auto base = api_.baseURL ? WebAddress::parse(*api_.baseURL) : std::nullopt;
    // An address that does not parse or a missing base address also ends here, before a socket is
    // made.
    if (!address || !base || address->scheme != "wss" || address->host != base->host)
        co_return StreamFeedRelayFault(0, kConnectionLost);
    net::WebSocketClient::Options options;
    if (api_.session) options.extraAuthorities = api_.session->options().extraAuthorities;
    auto socket = RelayWebSocket::make(executor_, std::move(options));
    // Set before start, so the handler is in place for whatever the socket reports first.
    socket->onEvent = std::move(onEvent);
    net::HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.timeout = Seconds(30);
    for (auto& [name, value] : headers) net::setHeader(request.headers, name, value);
    co_return co_await socket->start(std::move(request));
}

LiveRelayTiming::LiveRelayTiming(MainExecutor& executor) : executor_(executor), postBack_(executor) {}

LiveRelayTiming::~LiveRelayTiming() { CANTAVO_ASSERT_ON(executor_); }

Instant LiveRelayTiming::now() const { return executor_.now(); }

void LiveRelayTiming::schedule(StreamFeedRelayToken token, Seconds after, Fire fire) {
    CANTAVO_ASSERT_ON(executor_);
    // Without this the replaced timer would still fire. If postAfter then gives no id, the map
    // holds nothing for the token.
    cancel(token);
    if (auto id = postBack_.postAfter(after, std::move(fire))) items_[token] = *id;
}

void LiveRelayTiming::cancel(StreamFeedRelayToken token) {
    CANTAVO_ASSERT_ON(executor_);
    // Firing does not erase an entry, so the id found here may belong to a timer that already ran.
    const auto it = items_.find(token);
    if (it == items_.end()) return;
    executor_.cancel(it->second);
    items_.erase(it);
}

}  // namespace cantavo
