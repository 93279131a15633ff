#pragma once
// A TCP server on this computer's addresses for browsers on the local network: the listener (on
// every IPv6 and IPv4 address, or every IPv4 address where IPv6 is off) and its connections, each
// driven on a NetQueue. Connections drop after 30 s of unacknowledged data and keep a small
// send buffer (64 KiB), so that bytes not yet sent measure the peer rather than the kernel.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/net/NetQueue.h"

namespace cantavo::net {

class TcpConnection {
public:
    using Id = std::uint64_t;
    // The bytes read (empty at the end), whether the peer finished sending, whether reading failed.
    using Received = std::function<void(std::string_view bytes, bool ended, bool failed)>;
    using Sent = std::function<void(bool ok)>;

    static constexpr int kSendBuffer = 64 * 1024;
    static constexpr int kDropAfterMilliseconds = 30'000;

    virtual ~TcpConnection() = default;
    Id id() const { return id_; }
    // The peer's address as text: "192.168.1.20", "fe80::1%eth0", or "::ffff:10.0.0.5" for an IPv4
    // peer on an IPv6 listener.
    const std::string& peer() const { return peer_; }

    // On the queue. Reads 1 to `maximum` bytes once.
    virtual void receive(std::size_t maximum, Received done) = 0;
    // On the queue. Sends the bytes whole, after the messages handed over before them.
    virtual void send(std::shared_ptr<const std::string> bytes, Sent done) = 0;
    // On the queue. Closes the connection; pending reads and sends complete with a failure.
    virtual void cancel() = 0;

protected:
    TcpConnection(Id id, std::string peer) : id_(id), peer_(std::move(peer)) {}

private:
    Id id_;
    std::string peer_;
};

class TcpListener {
public:
    struct Failure {
        int code = 0;  // errno
        std::string description;
        bool addressInUse() const;
    };
    using Accepted = std::function<void(std::shared_ptr<TcpConnection>)>;

    // On the queue. Listens on `port` (0: any free port) and hands every new connection to
    // `accepted`, on the queue, until cancelled.
    static std::variant<std::shared_ptr<TcpListener>, Failure> open(NetQueue& queue, std::uint16_t port,
                                                                    Accepted accepted);

    virtual ~TcpListener() = default;
    virtual std::uint16_t port() const = 0;
    // On the queue. Stops listening; no connection is handed over afterwards.
    virtual void cancel() = 0;
};

}  // namespace cantavo::net
