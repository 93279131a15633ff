/*
 * Opens one blocking TCP connection in the constructor, then gathers all that arrives in one
 * growing buffer, which the readers and the counter search. Both readers turn their seconds into a
 * fixed deadline and loop over one shared poll-and-receive step, which also notes when the peer
 * has ended. A failed connect or a timeout raises nothing: it shows in the connected flag, a
 * missing marker or a false result, so the caller has to check.
 */
#pragma once
// A plain TCP client of the feed server on the loopback, reading with deadlines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace cantavo::testing {

class FeedClient {
public:
    // Connects from `source` (any 127.x address) to `destination`:port.
    explicit FeedClient(std::uint16_t port, const char* source = nullptr, int receiveBuffer = 0,
                        const char* destination = "127.0.0.1") {
        const bool v6 = std::string_view(destination).find(':') != std::string_view::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Must come before connect, since the handshake settles how large a receive window can be
        // offered. 0 leaves the system's default.
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (v6) {
            sockaddr_in6 from{}, to{};
            from.sin6_family = to.sin6_family = AF_INET6;
            if (source) {
                ::inet_pton(AF_INET6, source, &from.sin6_addr);
                ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
            }
            to.sin6_port = htons(port);
            ::inet_pton(AF_INET6, destination, &to.sin6_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
            return;
        }
        // The source port stays 0, so the bind fixes only the address and the kernel picks a free
        // port.
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, destination, &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~FeedClient() { close(); }
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    bool connected() const { return connected_; }
    void send(std::string_view bytes) {
        // One send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL
        // turns a write to a closed peer into an error instead of a SIGPIPE that would end the
        // test process.
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void get(const std::string& path) { send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }

    // Reads until `marker` has arrived (in all bytes read so far), the peer closed, or the time
    // is up; gives all bytes read so far.
    const std::string& readUntil(std::string_view marker, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        // The whole buffer is searched on each pass, so a marker split over two receives is found.
        // One left from an earlier reply matches at once, without reading.
        while (received_.find(marker) == std::string::npos && !closed_) {
            if (!readSome(deadline)) break;
        }
        return received_;
    }
    // Reads until the peer closes or the time is up; true when it closed.
    bool readToClose(double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (!closed_) {
            if (!readSome(deadline)) break;
        }
        return closed_;
    }
    const std::string& received() const { return received_; }
    std::size_t count(std::string_view what) const {
        std::size_t n = 0;
        // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
        for (auto at = received_.find(what); at != std::string::npos; at = received_.find(what, at + 1)) ++n;
        return n;
    }
    bool closed() const { return closed_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second close, such as the destructor's, do nothing rather than close a
        // descriptor number that has been reused.
        fd_ = -1;
    }
    int fd() const { return fd_; }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Needed before poll, which would wait without end on a negative timeout. Less than a
        // millisecond left rounds down to 0 and counts as time up.
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // 0 is the peer's orderly end and a negative result an error such as a reset; both end the
        // reading for good.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

}  // namespace cantavo::testing
