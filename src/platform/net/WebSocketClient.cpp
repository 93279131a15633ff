/*
 * Carries text and binary messages from a wss server, and text messages to it, on one thread
 * running an io_context. Opening is a chain of callbacks: resolve, connect, TLS handshake,
 * WebSocket upgrade, then a read loop. The public calls post their work to that context, so the
 * connection's state needs no lock. Each opening ends in reportHandshake() and each open
 * connection that ends by itself or by close() ends in finish(); a flag in each lets only the
 * first caller through.
 */
#include "platform/net/WebSocketClient.h"

#include <deque>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/WebAddress.h"

namespace cantavo::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A control frame's payload holds 125 bytes, and the close code takes two of them.
constexpr std::size_t kMaxReason = 123;

// 1005, 1006 and 1015 only describe an end locally and may not be sent. So 1000 and 4000 pass,
// 1006 and 2000 do not.
bool mayGoOnTheWire(int code) {
    if (code < 1000 || code > 4999) return false;
    return code != 1004 && code != 1005 && code != 1006 && code != 1015 && !(code >= 1016 && code <= 2999);
}

// At most `limit` bytes, not cutting a UTF-8 sequence in two.
std::string cutReason(std::string reason) {
    if (reason.size() <= kMaxReason) return reason;
    // Steps back while the first byte dropped is a continuation byte. With a two-byte character at
    // 122 and 123, the cut moves to 122 and drops it whole.
    std::size_t end = kMaxReason;
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
    reason.resize(end);
    return reason;
}

}  // namespace

// Everything below runs on the client's thread, but for the work guard's release and the
// handshake report of the destructor, which run once the thread has ended.
struct WebSocketClient::Connection {
    // Declared first, so destroyed last: the resolver, timer and stream below all refer to it.
    asio::io_context io;
    // Keeps run() from returning when nothing is pending, so a send or close after a failed
    // opening or an ended connection still gets its answer.
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
    ssl::context tls{ssl::context::tls_client};
    tcp::resolver resolver{io};
    asio::steady_timer deadline{io};
    std::optional<Stream> ws;
    beast::flat_buffer buffer;
    websocket::response_type response;

    std::string url;
    HttpHeaders headers;
    Options options;
    Handlers handlers;
    WebAddress address;

    bool handshakeReported = false;
    // Not reset when the connection ends; `finished` tells a live connection from an ended one.
    bool open = false;
    bool closing = false;
    bool finished = false;
    bool reading = false;
    bool writing = false;
    // The front entry is the one being written while `writing` is set. The write reads straight
    // from its string, and a deque leaves it in place as others join or leave at the back.
    std::deque<std::pair<std::string, SendDone>> outgoing;
    std::vector<std::function<void()>> onEnd;

    void start() {
        const auto parsed = WebAddress::parse(url);
        if (!parsed || parsed->scheme != "wss") {
            reportHandshake(Handshake{false, 0, {}, "not a wss address"});
            return;
        }
        address = *parsed;
        try {
            tls.set_default_verify_paths();
            if (!options.extraAuthorities.empty()) tls.load_verify_file(options.extraAuthorities.string());
            tls.set_verify_mode(ssl::verify_peer);
        } catch (const std::exception& error) {
            reportHandshake(Handshake{false, 0, {}, std::string("no trust: ") + error.what()});
            return;
        }
        // Made after the trust settings, since a TLS stream takes its verify mode from the context
        // when it is created.
        ws.emplace(io, tls);
        // Without this, a valid certificate issued for some other host would pass.
        ws->next_layer().set_verify_callback(ssl::host_name_verification(address.host));
        // The server name is only told for a name: an address literal is no server name.
        if (!address.hostIsAddress())
            SSL_ctrl(ws->next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     address.host.data());
        // One deadline covers the whole opening, from the name lookup to the upgrade.
        deadline.expires_after(toDuration(options.handshakeTimeout));
        deadline.async_wait([this](beast::error_code error) {
            // Cancelling the timer ends up here with an error. The flag catches a timer that ran
            // out just before the cancel, with this handler already queued.
            if (error || handshakeReported) return;
            // Nothing is reported here: the step under way fails once cancelled, and
            // failHandshake() reads this flag to say "timed out" instead of the cancellation's
            // error.
            timedOut = true;
            resolver.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(*ws).socket().close(ignored);
        });
        const std::string port = std::to_string(address.port.value_or(443));
        resolver.async_resolve(address.host, port, [this](beast::error_code error, tcp::resolver::results_type found) {
            if (error) return failHandshake("the name was not found", error);
            connect(found);
        });
    }

    void connect(const tcp::resolver::results_type& found) {
        beast::get_lowest_layer(*ws).async_connect(found, [this](beast::error_code error, const tcp::endpoint&) {
            if (error) return failHandshake("no connection", error);
            // Frames are small and each should go at once: Nagle's wait for the peer's delayed
            // acknowledgement would hold one back for some 40 ms.
            beast::error_code ignored;
            beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true), ignored);
            secure();
        });
    }

    void secure() {
        ws->next_layer().async_handshake(ssl::stream_base::client, [this](beast::error_code error) {
            if (error) return failHandshake("no secure connection", error);
            upgrade();
        });
    }
    bool timedOut = false;

    void upgrade() {
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = toDuration(options.handshakeTimeout);
        // A quiet connection is left open; the handshake limit above also bounds the close
        // handshake.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws->set_option(timeouts);
        // A longer message fails the read, which ends the connection as 1006.
        ws->read_message_max(options.maxMessageBytes);
        ws->set_option(websocket::stream_base::decorator([fields = headers](websocket::request_type& request) {
            // set() replaces a field of the same name instead of adding a second one.
            for (const auto& header : fields) request.set(header.name, header.value);
        }));
        ws->async_handshake(response, address.authority(), address.target(), [this](beast::error_code error) {
            // The server answered with HTTP but did not switch protocols; its status and body go
            // to the handler, while other failures report status 0.
            if (error == websocket::error::upgrade_declined) {
                reportHandshake(Handshake{false, static_cast<long>(response.result_int()), response.body(), "refused"});
                hangUp();
                return;
            }
            if (error) return failHandshake("the socket did not open", error);
            deadline.cancel();
            open = true;
            // Reported before the first read starts, so the handler hears of the opening before
            // any message.
            reportHandshake(Handshake{true, 101, {}, {}});
            readNext();
        });
    }

    void failHandshake(const std::string& what, const beast::error_code& error) {
        reportHandshake(Handshake{false, 0, {}, timedOut ? "timed out" : what + ": " + error.message()});
        hangUp();
    }

    void reportHandshake(const Handshake& result) {
        if (handshakeReported) return;
        handshakeReported = true;
        deadline.cancel();
        if (handlers.handshake) handlers.handshake(result);
    }

    // At most one read is under way: the next starts only after the message handler has returned
    // true, which keeps messages in order.
    void readNext() {
        if (finished) return;
        reading = true;
        ws->async_read(buffer, [this](beast::error_code error, std::size_t) {
            reading = false;
            if (error) {
                // This error means the close handshake took place, so the peer's code is there to
                // report; any other error gives the default 1006.
                if (error == websocket::error::closed) return finish(Closed{ws->reason().code, reasonText()});
                return finish(Closed{});
            }
            Message message{!ws->got_text(), beast::buffers_to_string(buffer.data())};
            // The next read appends to the buffer, so the message just taken must be removed.
            buffer.consume(buffer.size());
            const bool more = handlers.message ? handlers.message(message) : true;
            if (more) readNext();
        });
    }

    void send(std::string text, SendDone done) {
        if (!open || closing || finished) {
            if (done) done(std::string("The connection is not open."));
            return;
        }
        outgoing.emplace_back(std::move(text), std::move(done));
        // During a write the message only queues; the write's completion takes it up, as the
        // stream allows one write at a time.
        if (!writing) writeNext();
    }

    void writeNext() {
        writing = true;
        ws->text(true);
        ws->async_write(asio::buffer(outgoing.front().first), [this](beast::error_code error, std::size_t) {
            // The callback is moved out before its entry is popped, and the state is settled
            // before it runs.
            auto done = std::move(outgoing.front().second);
            outgoing.pop_front();
            writing = false;
            if (done) done(error ? std::optional<std::string>(error.message()) : std::nullopt);
            // finish() leaves the message being written in the queue, so its completion can still
            // arrive after the end.
            if (finished) return;
            if (!outgoing.empty()) writeNext();
        });
    }

    void close(int code, std::string reason, std::function<void()> ended) {
        if (!open || finished) {
            if (ended) ended();
            return;
        }
        if (ended) onEnd.push_back(std::move(ended));
        // The callback is already queued for the end, and a second close frame must not be sent.
        if (closing) return;
        closing = true;
        failOutgoing();
        if (!mayGoOnTheWire(code)) {
            hangUp();
            return finish(Closed{});
        }
        websocket::close_reason frame;
        frame.code = static_cast<std::uint16_t>(code);
        frame.reason = cutReason(std::move(reason));
        // The pending read may see the end as well; whichever completes first reports it, and
        // finish() ignores the other.
        ws->async_close(frame, [this](beast::error_code error) {
            if (error) return finish(Closed{});
            finish(Closed{ws->reason().code, reasonText()});
        });
    }

    // Works from the back. With three queued and the first being written, the third fails, then
    // the second; the first stays because the write still uses its text.
    void failOutgoing() {
        // What waits behind the message being written is never sent.
        while (outgoing.size() > (writing ? 1u : 0u)) {
            auto done = std::move(outgoing.back().second);
            outgoing.pop_back();
            if (done) done(std::string("The connection closed."));
        }
    }

    // Reached only after a successful opening. The order matters: waiting sends fail first, then
    // the closed handler runs, then the callbacks given to close().
    void finish(const Closed& closed) {
        if (finished) return;
        finished = true;
        failOutgoing();
        if (handlers.closed) handlers.closed(closed);
        hangUp();
        for (auto& ended : std::exchange(onEnd, {})) ended();
    }

    std::string reasonText() const {
        const auto& reason = ws->reason().reason;
        return std::string(reason.data(), reason.size());
    }

    // Closing the socket makes the operations still pending complete with an error.
    void hangUp() {
        beast::error_code ignored;
        if (ws) beast::get_lowest_layer(*ws).socket().close(ignored);
    }
};

WebSocketClient::WebSocketClient(std::string url, HttpHeaders headers, Options options, Handlers handlers)
    : connection_(std::make_unique<Connection>()) {
    Connection& c = *connection_;
    c.url = std::move(url);
    c.headers = std::move(headers);
    c.options = std::move(options);
    c.handlers = std::move(handlers);
}

void WebSocketClient::start() {
    Connection& c = *connection_;
    // A send() or close() made before this is queued ahead of it and finds the connection not
    // open.
    asio::post(c.io, [&c] { c.start(); });
    thread_ = std::thread([&c] { c.io.run(); });
}

WebSocketClient::~WebSocketClient() {
    // Handlers still queued are dropped unrun. The client must not be destroyed from one of its
    // own handlers, as the thread would then join itself.
    connection_->io.stop();
    if (thread_.joinable()) thread_.join();
    // With the thread joined, the flag can be read without a lock. This also reports a client that
    // was never started.
    if (!connection_->handshakeReported) {
        connection_->handshakeReported = true;
        if (connection_->handlers.handshake)
            connection_->handlers.handshake(Handshake{false, 0, {}, "the connection was given up"});
    }
}

void WebSocketClient::send(std::string text, SendDone done) {
    Connection* c = connection_.get();
    // The bare pointer holds because the destructor joins the thread before the connection is
    // freed.
    asio::post(c->io, [c, text = std::move(text), done = std::move(done)]() mutable {
        c->send(std::move(text), std::move(done));
    });
}

void WebSocketClient::close(int code, std::string reason, std::function<void()> ended) {
    Connection* c = connection_.get();
    asio::post(c->io, [c, code, reason = std::move(reason), ended = std::move(ended)]() mutable {
        c->close(code, std::move(reason), std::move(ended));
    });
}

}  // namespace cantavo::net
