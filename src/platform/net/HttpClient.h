#pragma once
// HTTP(S) requests of any method, with headers and a body, over libcurl: the status, the body and
// the headers of each answer. TLS is always verified, against the system's authorities and, for a
// service of one's own (a test's), the authorities of one more file. The connections of one
// client are kept and reused by all its requests, from any thread; an answer longer than the
// client's cap is refused rather than held.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"
#include "platform/net/HttpGet.h"

namespace cantavo::net {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header of that name, letter case ignored; none when there is none.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);
// Puts one header of that name in place of every one there was (letter case ignored).
void setHeader(HttpHeaders& headers, std::string name, std::string value);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;  // sent as it is when not empty, and with any method but GET and HEAD
    Seconds timeout = Seconds(60);
    // The longest body this answer may have; the client's cap when none.
    std::optional<std::size_t> maxBytes;
};

struct HttpReply {
    long status = 0;
    std::string body;
    HttpHeaders headers;  // of the last answer, when a redirect was followed
};

class HttpClient {
public:
    struct Options {
        std::size_t maxBytes = 16 * 1024 * 1024;  // a longer body is an error
        // A PEM file of authorities trusted besides the system's; empty for the system's alone.
        std::filesystem::path extraAuthorities;
    };

    explicit HttpClient(Options options);
    HttpClient() : HttpClient(Options{}) {}
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and waits for its answer; any HTTP status is an answer. Throws NetError
    // when none arrives: no network, a time-out, a server that fails verification, an answer over
    // the cap, or `cancel` raised meanwhile. Only http and https are spoken, and a redirect leads
    // only to https.
    HttpReply send(const HttpRequest& request, const std::atomic<bool>* cancel = nullptr) const;

    const Options& options() const { return options_; }

private:
    struct Share;
    Options options_;
    std::unique_ptr<Share> share_;
};

}  // namespace cantavo::net
