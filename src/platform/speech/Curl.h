#pragma once
// libcurl handles set up the one way every model transfer uses them (for the files of this folder
// only; the header pulls in curl.h).
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/speech/DownloadSettings.h"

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
// (never from HTTPS down to HTTP), failing on HTTP errors, and ended when no byte moves for the
// settings' stall time-out.
Easy makeEasy(const std::string& url, const DownloadSettings& settings);
Multi makeMulti();

// base + "/" + suffix, with one slash between them.
std::string joinAddress(std::string_view base, std::string_view suffix);
// One path segment, percent-encoded.
std::string escapeSegment(std::string_view segment);
// A relative path with each of its parts percent-encoded and "/" kept.
std::string escapePath(std::string_view path);

// Failures of the network itself (no route, no name, no connection, a dropped or stalled
// transfer, a failed TLS handshake), as opposed to an answer the server gave.
bool isNetworkFailure(CURLcode code);

}  // namespace cantavo::curl
