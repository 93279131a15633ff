/*
 * Runs GET and HEAD requests over libcurl, blocking the calling thread until the answer or an
 * error is there. A request builds its own curl handle, sets its options, performs it and only
 * then reads the status from the handle. A GET's body arrives piece by piece through a write
 * callback, which stops the transfer when the size limit would be passed. Failed transfers leave
 * as NetError, which also tells whether the network was at fault.
 */
#include "platform/net/HttpGet.h"

#include <openssl/crypto.h>

#include <memory>

#include "platform/net/Curl.h"

namespace cantavo::net {

namespace {

struct Collector {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

// libcurl calls this for each piece of the body. With a limit of 10 and 8 bytes held, a piece of 2
// is taken and a piece of 3 is refused whole.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    std::size_t n = size * count;
    if (c->body->size() + n > c->limit) {
        c->overflow = true;
        return 0;  // stops the transfer
    }
    c->body->append(data, n);
    return n;
}

// Requests run on worker threads that live as long as the process. Their OpenSSL state is freed
// when a request ends, not at thread exit, which comes after OpenSSL's own clean-up at exit.
struct ThreadStateRelease {
    ~ThreadStateRelease() { OPENSSL_thread_stop(); }
};

}  // namespace

HttpResponse httpGet(const std::string& url, const HttpGetOptions& options) {
    // Declared before the curl handle so that it is destroyed after it: freeing the handle can
    // still use this thread's OpenSSL state.
    ThreadStateRelease release;
    curl::Easy curl;
    try {
        curl = curl::makeSecureEasy(url, false);
    } catch (const std::bad_alloc&) {
        throw NetError("Could not start a network request");
    }
    HttpResponse response;
    Collector collector{&response.body, options.maxBytes};
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
    // libcurl keeps a pointer to the list, not a copy, so the list has to live until the transfer
    // is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count() * 1000));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count() * 1000));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &collector);

    CURLcode code = curl_easy_perform(c);
    // Checked before the result code: a refused piece also makes the transfer fail, with a write
    // error that would hide the real reason.
    if (collector.overflow) throw NetError("The answer from " + url + " is too long");
    if (code != CURLE_OK)
        throw NetError(std::string("The request failed: ") + curl_easy_strerror(code), curl::isNetworkFailure(code));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    // The text belongs to the curl handle and goes with it, hence the copy; it is null when the
    // answer named no content type.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
    return response;
}

long httpHead(const std::string& url, Seconds timeout) {
    ThreadStateRelease release;
    curl::Easy curl;
    try {
        curl = curl::makeSecureEasy(url, false);
    } catch (const std::bad_alloc&) {
        throw NetError("Could not start a network request");
    }
    CURL* c = curl.get();
    const auto ms = static_cast<long>(timeout.count() * 1000);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // A captive portal answers with a redirect to its sign-in page: that answer is what counts.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        throw NetError(std::string("The request failed: ") + curl_easy_strerror(code), curl::isNetworkFailure(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string percentEncoded(const std::string& text) { return curl::escapeSegment(text); }

}  // namespace cantavo::net
