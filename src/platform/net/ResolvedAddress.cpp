/*
 * Resolves a reference against a base address with libcurl's URL parser and returns the result
 * only if it is http or https; any failure gives nothing.
 */
#include "platform/net/ResolvedAddress.h"

#include <curl/curl.h>

#include <memory>

namespace cantavo::net {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl reads C strings: a text holding a zero byte would be cut short there.
bool holdsZero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::optional<std::string> resolveAddress(std::string_view base, std::string_view reference) {
    if (holdsZero(base) || holdsZero(reference) || reference.empty()) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Setting a URL on a handle that already holds one resolves it against that one: "c" on a base
    // path of "/a/b" gives "/a/c".
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    // The scheme is read after resolving, because an absolute reference replaces the base's own.
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    const std::string spoken = scheme;
    curl_free(scheme);
    if (spoken != "https" && spoken != "http") return std::nullopt;
    char* whole = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &whole, 0) != CURLUE_OK) return std::nullopt;
    // libcurl allocated this text, so it is copied and then released with curl_free.
    std::string resolved = whole;
    curl_free(whole);
    return resolved;
}

}  // namespace cantavo::net
