#pragma once
// A plain HTTP GET over libcurl, for small answers (JSON, short pages). TLS certificates are always
// verified; only http and https are spoken, and a redirect may only lead to https.
#include <cstddef>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Time.h"

namespace cantavo::net {

class NetError : public Error {
public:
    explicit NetError(std::string description, bool networkFailure = false)
        : Error(std::move(description)), networkFailure_(networkFailure) {}
    // The network itself failed (no route, no name, no connection, a dropped or stalled transfer,
    // a failed TLS handshake), rather than the request or the answer being at fault.
    bool isNetworkFailure() const { return networkFailure_; }

private:
    bool networkFailure_;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string contentType;
};

struct HttpGetOptions {
    Seconds timeout = Seconds(15);
    std::size_t maxBytes = 4 * 1024 * 1024;  // a longer answer is an error
    std::vector<std::string> headers;        // "Name: value"
};

// Throws NetError when no answer arrives (any HTTP status is an answer).
HttpResponse httpGet(const std::string& url, const HttpGetOptions& options = {});

// A HEAD request that follows no redirect: the status of the answer. Throws NetError when no
// answer arrives within `timeout`.
long httpHead(const std::string& url, Seconds timeout);

// The text with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
std::string percentEncoded(const std::string& text);

}  // namespace cantavo::net
