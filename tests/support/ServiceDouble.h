#pragma once
// The maker's service as the tests meet it: HTTPS on 127.0.0.1 (Boost.Beast over OpenSSL) with a
// certificate made for this run by the openssl program, so that the client under test verifies
// it as it verifies the real service. Each route answers what the test scripts for it (status,
// headers, body, a delay before the answer), else its standing answer; every request is recorded.
//
// The routes are those of the table in ServiceDouble.cpp: a path ending in "/" takes one more
// segment (a file name), and a "*" segment stands for any one segment (an id). A request of no
// route is answered 404. Planning Center's API lives under "services/v2/" and its files under
// "files/", beside the maker's own routes.
//
// The phones relay's WebSocket lives at "/v1/feed/publish": its handshake is answered by the route
// "GET v1/feed/publish", whose standing answer 101 opens the socket (any other status refuses it
// with that answer), and an open socket runs the publisher script on its connection's thread.
// The standing link and reset answers name that socket on this double, under the feed key
// kFeedKey and the phones page base kPhonesPage.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/TempFolder.h"

namespace cantavo::testing {

class ServiceDouble {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Reply {
        int status = 200;
        Headers headers;
        std::string body = "{}";
        std::chrono::milliseconds delay{0};
    };

    struct Request {
        std::string method;
        std::string target;  // as sent: "/v1/uploads/log/a%20b.log"
        Headers headers;
        std::string body;
        int connection = 0;  // which connection it came on: 1 for the first the double accepted
        // The first header of that name, letter case ignored.
        std::optional<std::string> header(std::string_view name) const;
        // The target without its leading "/" and its query.
        std::string path() const;
    };

    // The route a request of this method and path belongs to ("POST v1/auth/start",
    // "PUT v1/uploads/log/"); none for no route.
    static std::optional<std::string> routeOf(const std::string& method, const std::string& path);

    // One open publisher socket, as the script drives it.
    class PublishSocket {
    public:
        virtual ~PublishSocket() = default;
        // The next text frame; none once the socket has ended (closed either way, or cut).
        virtual std::optional<std::string> receive() = 0;
        virtual void sendText(const std::string& text) = 0;
        virtual void sendBinary(const std::string& data) = 0;
        // Closes with the code and reason and waits for the client's answering close.
        virtual void close(int code, const std::string& reason) = 0;
        // Cuts the connection without a close handshake.
        virtual void drop() = 0;
        // The close code and reason the client sent, once it closed.
        virtual std::optional<std::pair<int, std::string>> closedBy() const = 0;
        // The handshake request.
        virtual const Request& request() const = 0;
    };
    using PublishScript = std::function<void(PublishSocket&)>;

    static constexpr const char* kFeedKey = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kResetKey = "fedcba9876543210fedcba9876543210";
    static constexpr const char* kPhonesPage = "https://phones.cantavo.test/";

    // `certificateNames`: the names the certificate is made for, as openssl's subjectAltName.
    explicit ServiceDouble(const std::string& certificateNames = "DNS:localhost,IP:127.0.0.1");
    ~ServiceDouble();
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;

    // Why the double could not start; empty when it runs. Tests assert on it.
    const std::string& failure() const { return failure_; }
    // "https://127.0.0.1:<port>/", the base address of the service.
    std::string base() const;
    int port() const { return port_; }
    // The PEM file of the certificate the double presents, to trust beside the system's.
    std::filesystem::path authorities() const { return folder_.path() / "cert.pem"; }

    // The next answer of a route ("POST v1/auth/finish"); answers queue up and are used in order,
    // after which the standing answer serves again.
    void answer(const std::string& route, Reply reply);
    // The standing answer of a route from now on, made from each request.
    void answerWith(const std::string& route, std::function<Reply(const Request&)> reply);

    // What each publisher socket does from now on. The standing script acknowledges every state
    // frame (its session id and sequence) and reads until the socket ends. After a script
    // returns, the socket is read until it ends.
    void publishWith(PublishScript script);
    // The standing script.
    static void acknowledgeAll(PublishSocket& socket);
    // The link reply naming this double's publisher socket under the key.
    std::string linkReply(const std::string& key) const;
    // Every text frame the publisher sockets received, in order; the number of sockets opened.
    std::vector<std::string> published() const;
    int socketsOpened() const;
    // Waits (at most `limit`) until `count` frames have arrived; whether they did.
    bool waitForPublished(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits (at most `limit`) until `count` requests have arrived; whether they did.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    struct Server;
    Reply replyTo(const Request& request);
    void runPublisher(PublishSocket& socket);
    void record(const std::string& text);

    TempFolder folder_;
    std::string failure_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::map<std::string, std::vector<Reply>> scripted_;
    std::map<std::string, std::function<Reply(const Request&)>> standing_;
    PublishScript publish_;
    std::vector<std::string> published_;
    int socketsOpened_ = 0;
    std::unique_ptr<Server> server_;  // last: its threads end first
};

}  // namespace cantavo::testing
