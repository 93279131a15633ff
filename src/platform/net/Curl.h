#pragma once
// libcurl handles set up the one way every request of this program uses them (for the network
// layers only; the header pulls in curl.h).
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace cantavo::curl {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// A handle for `url`: HTTP and HTTPS only, TLS peer and host always verified, redirects followed
// (never from HTTPS down to HTTP, and from plain HTTP only when `plainRedirects` allows it), no
// signals, and this program's user agent.
Easy makeSecureEasy(const std::string& url, bool plainRedirects = true);
Multi makeMulti();

// base + "/" + suffix, with one slash between them.
std::string joinAddress(std::string_view base, std::string_view suffix);
// The text with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX (one path segment or one
// query value).
std::string escapeSegment(std::string_view segment);
// A relative path with each of its parts percent-encoded and "/" kept.
std::string escapePath(std::string_view path);

// Failures of the network itself (no route, no name, no connection, a dropped or stalled
// transfer, a failed TLS handshake), as opposed to an answer the server gave.
bool isNetworkFailure(CURLcode code);
// The server's certificate failed verification against the trusted authorities (as opposed to a
// client that has none to check it with).
bool isUntrustedServer(CURLcode code);

}  // namespace cantavo::curl
