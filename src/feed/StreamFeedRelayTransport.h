#pragma once
// How the phones relay reaches the network and the clock, so that its logic does no input or
// output of its own: the transport posts the link and reset requests and opens relay sockets, a
// socket sends text frames and closes, the timing arms and cancels the relay's timers. The live
// forms work over the service client, a TLS WebSocket and the main executor; every failure of
// theirs is a fault value with the status and message the engine judges, never a thrown error.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Task.h"
#include "feed/StreamFeedRelayEngine.h"
#include "service/ApiClient.h"

namespace cantavo {

using StreamFeedRelayHeaders = std::map<std::string, std::string>;

// An open relay socket. Used on the main executor.
class StreamFeedRelaySocket {
public:
    virtual ~StreamFeedRelaySocket() = default;
    // Sends one text frame; done when the connection has taken it. Throws a StreamFeedRelayFault
    // (or another Error) when it cannot be sent.
    virtual Task<void> send(std::string text) = 0;
    virtual void close(int code, std::string reason) = 0;
};

using StreamFeedRelayOpenResult = std::variant<std::shared_ptr<StreamFeedRelaySocket>, StreamFeedRelayFault>;
using StreamFeedRelayPostResult = std::variant<std::string, StreamFeedRelayFault>;

class StreamFeedRelayTransport {
public:
    using OnEvent = std::function<void(const StreamFeedRelaySocketEvent&)>;
    virtual ~StreamFeedRelayTransport() = default;
    // POSTs the body to the path under the service's base address; the reply body or a fault.
    virtual Task<StreamFeedRelayPostResult> post(std::string path, std::string body,
                                                 StreamFeedRelayHeaders headers) = 0;
    // Opens a relay socket; its frames and its close reach `onEvent` on the main executor.
    virtual Task<StreamFeedRelayOpenResult> open(std::string url, StreamFeedRelayHeaders headers,
                                                 OnEvent onEvent) = 0;
};

class StreamFeedRelayTiming {
public:
    using Fire = std::function<void()>;
    virtual ~StreamFeedRelayTiming() = default;
    // The relay's clock.
    virtual Instant now() const = 0;
    // Arms the token's timer, replacing one that is armed; `fire` runs on the main executor.
    virtual void schedule(StreamFeedRelayToken token, Seconds after, Fire fire) = 0;
    virtual void cancel(StreamFeedRelayToken token) = 0;
};

// The relay's requests through the service client, its sockets over TLS with the client's trust.
class LiveStreamFeedTransport : public StreamFeedRelayTransport {
public:
    LiveStreamFeedTransport(ApiClient api, MainExecutor& executor);

    Task<StreamFeedRelayPostResult> post(std::string path, std::string body, StreamFeedRelayHeaders headers) override;
    Task<StreamFeedRelayOpenResult> open(std::string url, StreamFeedRelayHeaders headers, OnEvent onEvent) override;

    // What the fault of a failed request says: the service's status and text, 401 for a signed-out
    // computer, 0 for a build without a service and for a request that got no answer.
    static StreamFeedRelayFault faultOf(std::exception_ptr error);

private:
    ApiClient api_;
    MainExecutor& executor_;
};

// The relay's timers on the main executor. Main executor only; timers still armed when it goes
// never fire.
class LiveRelayTiming : public StreamFeedRelayTiming {
public:
    explicit LiveRelayTiming(MainExecutor& executor);
    ~LiveRelayTiming() override;

    Instant now() const override;
    void schedule(StreamFeedRelayToken token, Seconds after, Fire fire) override;
    void cancel(StreamFeedRelayToken token) override;

private:
    MainExecutor& executor_;
    PostBack postBack_;
    std::map<StreamFeedRelayToken, MainExecutor::TimerId> items_;
};

}  // namespace cantavo
