/*
 * Accepts TCP connections and moves their bytes with Boost.Asio, all on the thread of one
 * NetQueue, which is why the state here has no locks. Opening a listener binds a socket and starts
 * a chain of accepts, each of which starts the next; an accepted socket gets its options, is
 * wrapped in a connection and is handed to the callback. Pending operations hold a shared pointer
 * to their listener or connection, so these live until the operation completes, even when the
 * owner has let go. Ending them early therefore takes cancel().
 */
#include "platform/net/LocalServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <deque>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>

#include "core/Check.h"
#include "platform/net/NetQueueImpl.h"

namespace cantavo::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string addressText(const tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    if (address.is_v6()) {
        const asio::ip::address_v6 v6 = address.to_v6();
        // "::ffff:a.b.c.d" rather than a bare IPv4 text: the peer as the IPv6 listener saw it.
        if (v6.is_v4_mapped()) return "::ffff:" + asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    }
    return address.to_string();
}

class AsioConnection final : public TcpConnection, public std::enable_shared_from_this<AsioConnection> {
public:
    AsioConnection(NetQueue& queue, Id id, std::string peer, tcp::socket socket)
        : TcpConnection(id, std::move(peer)), queue_(queue), socket_(std::move(socket)) {}

    // Starts one read and reports its outcome through `done`: bytes, the end of the stream, or a
    // failure. The view passed to `done` points into a buffer that the handler owns, so a caller
    // that needs the bytes later must copy them.
    void receive(std::size_t maximum, Received done) override {
        CANTAVO_ASSERT_ON(queue_);
        // A read into an empty buffer completes at once with no bytes and no error, which the
        // handler would report as a failure.
        if (maximum == 0) maximum = 1;
        auto buffer = std::make_shared<std::string>(maximum, '\0');
        socket_.async_read_some(asio::buffer(buffer->data(), buffer->size()),
                                [self = shared_from_this(), buffer, done = std::move(done)](
                                    const boost::system::error_code& error, std::size_t count) {
                                    if (count > 0) {
                                        done(std::string_view(buffer->data(), count), false, false);
                                    } else if (error == asio::error::eof) {
                                        done({}, true, false);
                                    } else {
                                        done({}, false, true);
                                    }
                                });
    }

    // Two async_write calls on one socket could mix their bytes, so messages wait in a queue. A
    // write starts here only when the queue was empty: with A being written, B makes the size 2
    // and is started by A's completion.
    void send(std::shared_ptr<const std::string> bytes, Sent done) override {
        CANTAVO_ASSERT_ON(queue_);
        outgoing_.push_back({std::move(bytes), std::move(done)});
        if (outgoing_.size() == 1) writeNext();
    }

    // A write that is under way completes with an error, and its handler then tries the next
    // message, so each queued sender still hears of the failure, in order.
    void cancel() override {
        CANTAVO_ASSERT_ON(queue_);
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    struct Message {
        std::shared_ptr<const std::string> bytes;
        Sent done;
    };

    // The message stays at the front while it is written: this keeps its bytes alive and tells
    // send() that the socket is busy.
    void writeNext() {
        const Message& next = outgoing_.front();
        asio::async_write(socket_, asio::buffer(*next.bytes),
                          [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                              Message sent = std::move(self->outgoing_.front());
                              self->outgoing_.pop_front();
                              // This has to come before the callback. If the callback ran first
                              // and sent a message on an empty queue, send() would start that
                              // write and this line would start it a second time.
                              if (!self->outgoing_.empty()) self->writeNext();
                              if (sent.done) sent.done(!error);
                          });
    }

    NetQueue& queue_;
    tcp::socket socket_;
    std::deque<Message> outgoing_;
};

class AsioListener final : public TcpListener, public std::enable_shared_from_this<AsioListener> {
public:
    AsioListener(NetQueue& queue, tcp::acceptor acceptor, Accepted accepted)
        : queue_(queue), acceptor_(std::move(acceptor)), accepted_(std::move(accepted)), retry_(queue.impl().io) {
        // Asked of the socket because port 0 lets the system choose, and kept so that port() still
        // answers after the acceptor is closed.
        port_ = acceptor_.local_endpoint().port();
    }

    std::uint16_t port() const override { return port_; }

    void cancel() override {
        CANTAVO_ASSERT_ON(queue_);
        // Closing cannot recall an accept or a retry that has already completed and waits to run,
        // so their handlers check this flag.
        cancelled_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    }

    // Needs a shared pointer that already owns the listener, so it is called after construction,
    // not from the constructor.
    void acceptNext() {
        acceptor_.async_accept([self = shared_from_this()](const boost::system::error_code& error, tcp::socket socket) {
            if (self->cancelled_) return;
            if (error) {
                // Out of descriptors or a connection reset before it was taken: try again shortly
                // rather than spin.
                self->retry_.expires_after(std::chrono::milliseconds(100));
                self->retry_.async_wait([self](const boost::system::error_code& e) {
                    if (!e && !self->cancelled_) self->acceptNext();
                });
                return;
            }
            self->take(std::move(socket));
            // The callback may have cancelled the listener. The accept then fails on the closed
            // acceptor, and its handler sees the flag and ends the chain.
            self->acceptNext();
        });
    }

private:
    // Sets the socket's options and hands it over. Errors from the options are not looked at: a
    // connection is still usable without them.
    void take(tcp::socket socket) {
        boost::system::error_code error;
        const tcp::endpoint remote = socket.remote_endpoint(error);
        if (error) return;  // gone already
        const int drop = TcpConnection::kDropAfterMilliseconds;
        ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &drop, sizeof drop);
        socket.set_option(asio::socket_base::send_buffer_size(TcpConnection::kSendBuffer), error);
        // Small messages leave at once instead of waiting for earlier data to be acknowledged.
        socket.set_option(tcp::no_delay(true), error);
        // Ids start at 1 and are unique within this listener only.
        auto connection =
            std::make_shared<AsioConnection>(queue_, ++nextId_, addressText(remote), std::move(socket));
        accepted_(std::move(connection));
    }

    NetQueue& queue_;
    tcp::acceptor acceptor_;
    Accepted accepted_;
    asio::steady_timer retry_;
    std::uint16_t port_ = 0;
    bool cancelled_ = false;
    TcpConnection::Id nextId_ = 0;
};

TcpListener::Failure failureOf(const boost::system::error_code& error) {
    return {error.value(), error.message()};
}

// Opens, binds and listens; the error of the first step that fails.
boost::system::error_code listenOn(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (error) return error;
    if (endpoint.protocol() == tcp::v6()) {
        // Lets the one IPv6 socket take IPv4 peers too; it has to be set before the bind.
        acceptor.set_option(asio::ip::v6_only(false), error);
        if (error) return error;
    }
    // Without this, a restart could fail to bind while old connections on the port are still in
    // TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (error) return error;
    acceptor.bind(endpoint, error);
    if (error) return error;
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    return error;
}

}  // namespace

bool TcpListener::Failure::addressInUse() const { return code == EADDRINUSE; }

// Tries one socket for both families first and falls back to IPv4 alone. Any other error, such as
// a port in use, is returned without a second try.
std::variant<std::shared_ptr<TcpListener>, TcpListener::Failure> TcpListener::open(NetQueue& queue, std::uint16_t port,
                                                                                  Accepted accepted) {
    CANTAVO_ASSERT_ON(queue);
    asio::io_context& io = queue.impl().io;
    tcp::acceptor acceptor(io);
    boost::system::error_code error = listenOn(acceptor, {tcp::v6(), port});
    if (error == asio::error::address_family_not_supported || error == boost::system::errc::address_not_available) {
        // No IPv6 on this computer: every IPv4 address.
        boost::system::error_code ignored;
        // The first attempt may have left the acceptor open, and opening an open acceptor fails.
        acceptor.close(ignored);
        error = listenOn(acceptor, {tcp::v4(), port});
    }
    if (error) return failureOf(error);
    auto listener = std::make_shared<AsioListener>(queue, std::move(acceptor), std::move(accepted));
    listener->acceptNext();
    return std::shared_ptr<TcpListener>(listener);
}

}  // namespace cantavo::net
