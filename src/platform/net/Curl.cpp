/*
 * Makes libcurl handles that start with the same limits on protocols, redirects and certificates,
 * and sorts the codes transfers end with. Both makers run the one-time global set-up first and
 * return an owning pointer, or throw bad_alloc when libcurl gives no handle.
 */
#include "platform/net/Curl.h"

#include <mutex>

#include "core/BuildInfo.h"
#include "core/Text.h"

namespace cantavo::curl {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Easy makeSecureEasy(const std::string& url, bool plainRedirects) {
    globalInit();
    Easy easy(curl_easy_init());
    if (!easy) throw std::bad_alloc();
    CURL* c = easy.get();
    static const std::string agent = "Cantavo/" + std::string(build::shortVersion());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without this libcurl may use signals for time-outs, which is unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    bool secure = url.rfind("https:", 0) == 0;
    // An https address may lead only to https whatever `plainRedirects` says; an http one may lead
    // to either when it is true, and only to https when it is false.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure || !plainRedirects ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    return easy;
}

Multi makeMulti() {
    globalInit();
    Multi multi(curl_multi_init());
    if (!multi) throw std::bad_alloc();
    return multi;
}

// "a//" and "/b" give "a/b"; an empty suffix still leaves the slash, so "a" gives "a/".
std::string joinAddress(std::string_view base, std::string_view suffix) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!suffix.empty() && suffix.front() == '/') suffix.remove_prefix(1);
    return std::string(base) + "/" + std::string(suffix);
}

std::string escapeSegment(std::string_view segment) { return text::percentEncoded(segment); }

std::string escapePath(std::string_view path) { return text::percentEncodedPath(path); }

bool isNetworkFailure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return true;
        // A failed certificate check or a callback's abort lands here.
        default: return false;
    }
}

bool isUntrustedServer(CURLcode code) { return code == CURLE_PEER_FAILED_VERIFICATION; }

}  // namespace cantavo::curl
