/*
 * Listens on a port the system picks and serves connections one after another on its own thread,
 * so a test takes the address from base() and later reads requests(). The constructor is already
 * listening when it returns, so a client may connect at once. Each request line is stored before
 * its reply is sent, so a client holding its answer finds its request in the list.
 */
#pragma once
// A small HTTP server of a test on 127.0.0.1 that answers every request with one status and body
// and remembers the request lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cantavo::testing {

class LoopbackServer {
public:
    LoopbackServer(int status, std::string body) : status_(status), body_(std::move(body)) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, so servers running side by side do not
        // collide.
        address.sin_port = 0;
        int yes = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 4) != 0) {
            throw std::runtime_error("cannot listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // Set before the shutdown, which wakes a thread blocked in accept; the join then waits for
        // serve() to return.
        stopping_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/oembed"; }
    std::vector<std::string> requests() {
        // Returns a copy made under the lock, as the server thread may be appending.
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            int client = ::accept(socket_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // A request may arrive in pieces, so this reads up to the blank line that ends the
            // headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard guard(lock_);
                // If the client closed without sending anything, this stores an empty string.
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            // Content-Length counts the body's bytes, not its characters: "é" in UTF-8 counts 2.
            std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                                " X\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int status_;
    std::string body_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace cantavo::testing
