/*
 * Turns the callbacks of a WebSocket client into coroutines and events on the main executor.
 * start() creates the client, then waits in the hand-over until the handshake callback supplies a
 * result; send() waits in the same manner for one frame to be taken. Incoming frames and the close
 * are posted back to the executor before they reach the event handler. A socket can be started
 * only once, and sending needs a started one.
 */
#include "feed/RelayWebSocket.h"

#include "core/Check.h"
#include "core/Text.h"

namespace cantavo {
namespace {

const std::string kConnectionLost = StreamFeedRelayFault::kConnectionLost;

}  // namespace

// Returning false resumes the coroutine at once with the result already there. The check and the
// storing of the handle share one lock, so finish() cannot slip in between and leave the task
// waiting for a result that has come.
bool RelayWebSocket::HandOver::Waiting::await_suspend(std::coroutine_handle<> h) {
    std::lock_guard lock(handOver.lock_);
    if (handOver.pending_) return false;
    handOver.continuation_ = h;
    handOver.executor_ = &executor;
    // Paired with the postAndEndOutsideWork() in finish().
    executor.beginOutsideWork();
    return true;
}

RelayWebSocket::Result RelayWebSocket::HandOver::Waiting::await_resume() {
    std::lock_guard lock(handOver.lock_);
    // The outer optional says whether a result has arrived, the inner one whether it is a fault;
    // an opened handshake is a filled outer with an empty inner.
    CANTAVO_VERIFY(handOver.pending_.has_value());
    Result result = std::move(*handOver.pending_);
    // Emptied so that a later wait does not take the same result again.
    handOver.pending_.reset();
    return result;
}

void RelayWebSocket::HandOver::finish(Result result) {
    std::coroutine_handle<> continuation;
    MainExecutor* executor = nullptr;
    {
        std::lock_guard lock(lock_);
        // Must be read before the move below. The flag is never cleared, so a later fault leaves
        // it set.
        if (!result) opened_ = true;
        pending_ = std::move(result);
        // Taking the handle out means that a second result cannot resume the same coroutine again.
        continuation = std::exchange(continuation_, nullptr);
        executor = executor_;
    }
    // Posted outside the lock because await_resume() takes the same mutex.
    if (continuation) executor->postAndEndOutsideWork([continuation] { continuation.resume(); });
}

bool RelayWebSocket::HandOver::opened() const {
    std::lock_guard lock(lock_);
    return opened_;
}

// Waits until the connection has taken one frame.
struct RelayWebSocket::Sending {
    net::WebSocketClient& client;
    MainExecutor& executor;
    std::string text;
    std::optional<std::string> error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // Begun before the send, since the callback that ends it may come at once.
        executor.beginOutsideWork();
        MainExecutor* on = &executor;
        // The callback may use `this` because the object lives in the frame of send(), which stays
        // suspended until the posted resume runs.
        client.send(std::move(text), [this, on, h](const std::optional<std::string>& failure) {
            error = failure;
            on->postAndEndOutsideWork([h] { h.resume(); });
        });
    }
    std::optional<std::string> await_resume() { return std::move(error); }
};

std::shared_ptr<RelayWebSocket> RelayWebSocket::make(MainExecutor& executor, net::WebSocketClient::Options options) {
    return std::make_shared<RelayWebSocket>(executor, std::move(options));
}

RelayWebSocket::RelayWebSocket(MainExecutor& executor, net::WebSocketClient::Options options)
    : executor_(executor), options_(std::move(options)), postBack_(executor) {}

RelayWebSocket::~RelayWebSocket() { CANTAVO_ASSERT_ON(executor_); }

StreamFeedRelayFault RelayWebSocket::handshakeFault(long status) {
    switch (status) {
        case 401: return StreamFeedRelayFault(401, "sign in first");
        case 403: return StreamFeedRelayFault(403, StreamFeedRelayFault::kNotAllowed);
        case 409: return StreamFeedRelayFault(409, "feed already publishing");
        default: return StreamFeedRelayFault(static_cast<int>(status), kConnectionLost);
    }
}

Task<StreamFeedRelayOpenResult> RelayWebSocket::start(net::HttpRequest request) {
    CANTAVO_ASSERT_ON(executor_);
    // A second start() on the same socket stops here, even after the first one failed.
    CANTAVO_VERIFY(!client_);
    auto self = shared_from_this();  // the socket outlives its own opening
    net::WebSocketClient::Options options = options_;
    // The request's timeout replaces the handshake timeout of the socket's own options.
    options.handshakeTimeout = request.timeout;
    net::WebSocketClient::Handlers handlers;
    handlers.handshake = [this](const net::WebSocketClient::Handshake& handshake) {
        handOver_.finish(handshake.opened ? Result() : Result(handshakeFault(handshake.status)));
    };
    handlers.message = [this](const net::WebSocketClient::Message& message) { return received(message); };
    handlers.closed = [this](const net::WebSocketClient::Closed& closed) {
        // A reason that is not valid UTF-8 is replaced by an empty one; the code is passed on
        // either way.
        deliver(StreamFeedRelaySocketEvent::closed(closed.code,
                                                   text::isValidUtf8(closed.reason) ? closed.reason : std::string()));
    };
    // Stored before it is started, because received() uses `client_` from a handler.
    client_ = std::make_unique<net::WebSocketClient>(std::move(request.url), std::move(request.headers), options,
                                                     std::move(handlers));
    client_->start();
    Result result = co_await handOver_.wait(executor_);
    if (result) co_return *result;
    co_return std::static_pointer_cast<StreamFeedRelaySocket>(self);
}

// The return value tells the client whether to go on reading.
bool RelayWebSocket::received(const net::WebSocketClient::Message& message) {
    if (!message.binary) {
        deliver(StreamFeedRelaySocketEvent::text(message.data));
        return true;
    }
    // The service speaks text only: a binary frame ends this socket, and nothing after it is read.
    deliver(StreamFeedRelaySocketEvent::closed(StreamFeedRelayClose::binary, "binary"));
    client_->close(StreamFeedRelayClose::binary, "", nullptr);
    return false;
}

void RelayWebSocket::deliver(StreamFeedRelaySocketEvent event) {
    postBack_.post([this, event = std::move(event)] {
        // The handler is looked up when the event runs on the executor, not when it is posted;
        // without one the event is dropped.
        if (onEvent) onEvent(event);
    });
}

Task<void> RelayWebSocket::send(std::string text) {
    CANTAVO_ASSERT_ON(executor_);
    if (!client_) throw StreamFeedRelayFault(0, kConnectionLost);
    // Holds the socket, and with it the client, while the frame is under way, even if the caller
    // lets go.
    auto self = shared_from_this();
    // Named, not a temporary of the co_await: GCC 12 would destroy its text twice.
    Sending sending{*client_, executor_, std::move(text), std::nullopt};
    const auto error = co_await sending;
    if (error) throw StreamFeedRelayFault(0, *error);
}

void RelayWebSocket::close(int code, std::string reason) {
    CANTAVO_ASSERT_ON(executor_);
    if (!client_) return;
    // The socket owns itself from here until the callback's posted reset, which also puts a last
    // release on the executor, as the destructor asserts.
    keepAlive_ = shared_from_this();
    executor_.beginOutsideWork();
    client_->close(code, std::move(reason), [this] {
        // After the close event: what the socket reports comes first, then it may go.
        postBack_.post([this] { keepAlive_.reset(); });
        // Ended after the reset is posted, so the outside work covers the time until the release
        // is queued.
        executor_.endOutsideWork();
    });
}

}  // namespace cantavo
