#pragma once
// One relay socket to the maker's service over a TLS WebSocket. start() opens it and waits for
// the handshake; a refused handshake is only a failed start, with the status and a fixed text,
// never a close event. Once open, every text frame and, once, the socket's end reach `onEvent` on
// the main executor, as the close code and reason the service sent (1006 when the connection just
// ended). A binary frame is no frame of the relay's: it is reported as a close (1003, "binary"),
// the socket is closed with 1003 and nothing more is read.
//
// Main executor only, but for the hand-over of the handshake result, which comes from the
// socket's own thread under a lock.
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "feed/StreamFeedRelayTransport.h"
#include "platform/net/HttpClient.h"
#include "platform/net/WebSocketClient.h"

namespace cantavo {

class RelayWebSocket : public StreamFeedRelaySocket, public std::enable_shared_from_this<RelayWebSocket> {
public:
    static std::shared_ptr<RelayWebSocket> make(MainExecutor& executor, net::WebSocketClient::Options options);
    RelayWebSocket(MainExecutor& executor, net::WebSocketClient::Options options);
    ~RelayWebSocket() override;

    // Where frames and the close go; set before start().
    StreamFeedRelayTransport::OnEvent onEvent;

    // Opens the socket at the request's address with its headers; this socket or the fault.
    Task<StreamFeedRelayOpenResult> start(net::HttpRequest request);
    // Throws the fault (0, "Connection lost. Reconnecting.") when the socket was never started, and
    // a StreamFeedRelayFault with the reason when the connection does not take the frame.
    Task<void> send(std::string text) override;
    // Starts the close; the end is then reported as any other. The socket stays until then, even
    // when its holder lets it go at once, so that the service learns why. Nothing before start().
    void close(int code, std::string reason) override;

    // The fault of a refused handshake: "sign in first" for 401, the refusal for 403, "feed already
    // publishing" for 409, "Connection lost. Reconnecting." for any other status and for none.
    static StreamFeedRelayFault handshakeFault(long status);

    using Result = std::optional<StreamFeedRelayFault>;  // none: opened

    // The handshake result, handed from the socket's thread to the start() that waits for it,
    // whichever comes first: a result that arrives before start() waits is kept for it. The
    // waiting task is resumed on its executor, after the lock is let go.
    class HandOver {
    public:
        struct Waiting {
            HandOver& handOver;
            MainExecutor& executor;
            bool await_ready() const noexcept { return false; }
            bool await_suspend(std::coroutine_handle<> h);
            Result await_resume();
        };
        // Any thread; a later result replaces one not yet taken.
        void finish(Result result);
        // On the executor, once per result.
        Waiting wait(MainExecutor& executor) { return Waiting{*this, executor}; }
        // Whether the handshake ever succeeded.
        bool opened() const;

    private:
        mutable std::mutex lock_;
        std::optional<Result> pending_;
        std::coroutine_handle<> continuation_;
        MainExecutor* executor_ = nullptr;
        bool opened_ = false;
    };

private:
    struct Sending;

    void deliver(StreamFeedRelaySocketEvent event);
    bool received(const net::WebSocketClient::Message& message);

    MainExecutor& executor_;
    net::WebSocketClient::Options options_;
    HandOver handOver_;
    PostBack postBack_;
    std::shared_ptr<RelayWebSocket> keepAlive_;  // while a close is under way
    std::unique_ptr<net::WebSocketClient> client_;  // last: its thread ends first
};

}  // namespace cantavo
