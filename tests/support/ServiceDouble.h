#pragma once
// The maker's service as the tests meet it: HTTPS on 127.0.0.1 (Boost.Beast over OpenSSL) with a
// certificate made for this run by the openssl program, so that the client under test verifies
// it as it verifies the real service. Each route answers what the test scripts for it (status,
// headers, body, a delay before the answer), else its standing answer; every request is recorded.
//
// The routes are those of the table in ServiceDouble.cpp: a path ending in "/" takes one more
// segment (a file name). A request of no route is answered 404.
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

    ServiceDouble();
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

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits (at most `limit`) until `count` requests have arrived; whether they did.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    struct Server;
    Reply replyTo(const Request& request);

    TempFolder folder_;
    std::string failure_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::map<std::string, std::vector<Reply>> scripted_;
    std::map<std::string, std::function<Reply(const Request&)>> standing_;
    std::unique_ptr<Server> server_;  // last: its threads end first
};

}  // namespace cantavo::testing
