#pragma once
// A WebSocket client over TLS (wss only), on a thread of its own: it resolves, connects, verifies
// the server's certificate and host name (against the system's authorities and, for a service
// of one's own, one more file), opens the socket with the request's headers, then reads messages
// one at a time until the connection ends. Its handlers run on its thread; the thread lives until
// the client is destroyed, which ends the connection at once and joins it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/Time.h"
#include "platform/net/HttpClient.h"

namespace cantavo::net {

class WebSocketClient {
public:
    struct Options {
        // A PEM file of authorities trusted besides the system's; empty for the system's alone.
        std::filesystem::path extraAuthorities;
        std::size_t maxMessageBytes = 64 * 1024;  // a longer message ends the connection
        Seconds handshakeTimeout = Seconds(30);   // from the start to the open socket, and for a close
    };

    // How the opening ended: open, refused with an HTTP answer (its status and body), or with none
    // (status 0: no connection, no name, a certificate that fails, the time-out).
    struct Handshake {
        bool opened = false;
        long status = 0;
        std::string body;
        std::string error;  // what went wrong, for the log
    };
    struct Message {
        bool binary = false;
        std::string data;
    };
    // How an open connection ended: the close code and reason the server sent, or 1006 and no
    // reason when it ended without a close handshake.
    struct Closed {
        int code = 1006;
        std::string reason;
    };
    struct Handlers {
        std::function<void(const Handshake&)> handshake;  // exactly once
        // Each message in order; answering false stops reading (the connection stays up).
        std::function<bool(const Message&)> message;
        std::function<void(const Closed&)> closed;  // once, only after an open handshake
    };
    // nullopt: sent; otherwise why not.
    using SendDone = std::function<void(const std::optional<std::string>& error)>;

    // A client of `url` ("wss://host[:port]/path?query") with the headers given; start() opens it.
    WebSocketClient(std::string url, HttpHeaders headers, Options options, Handlers handlers);
    // Ends the connection without a close handshake and joins the thread. A handshake still under
    // way is reported as failed, from here.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Starts the thread and the opening; once only. An address of another kind than wss fails the
    // handshake at once (on the client's thread). Apart from the constructor, so that the handlers
    // may reach whatever holds the client.
    void start();

    // Sends one text message after those sent before; `done` runs on the client's thread. Any
    // thread.
    void send(std::string text, SendDone done);
    // Starts the close handshake with that code and reason (cut to the 123 bytes a close frame
    // holds). A code that may not go on the wire (1005, 1006, 1015, or outside 1000-4999) ends
    // the connection without a handshake instead, reported as 1006. `ended` runs on the client's
    // thread once the connection has ended (after the closed handler), at once when it has ended
    // already or never opened. Any thread; a second close only waits for the end.
    void close(int code, std::string reason, std::function<void()> ended = {});

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::thread thread_;
};

}  // namespace cantavo::net
