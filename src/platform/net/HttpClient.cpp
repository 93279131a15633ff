/*
 * Sends one blocking request per call and gathers its answer through libcurl callbacks. send()
 * sets up a fresh handle, points the callbacks at a Transfer on its own stack, and turns the way
 * the transfer ended into a reply or a NetError. The handle is new each time, but connections,
 * names and TLS sessions outlive it in the client's Share, whose locks let several threads send at
 * once. The client must outlive every send() running on it.
 */
#include "platform/net/HttpClient.h"

#include <openssl/crypto.h>

#include <array>
#include <mutex>

#include "core/Text.h"
#include "platform/net/Curl.h"

namespace cantavo::net {
namespace {

// Reply heads are short; a server that sends more is not one this program talks to.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Only ASCII letters are folded, whatever the locale: "Content-Type" equals "content-type", while
// bytes outside A-Z must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What the callbacks of one request share, reached through their `user` pointer. It owns nothing:
// the reply and the cancel flag, which may be null, must last until the transfer ends.
struct Transfer {
    HttpReply* reply;
    std::size_t maxBytes;
    std::size_t headBytes = 0;
    bool overflow = false;
    const std::atomic<bool>* cancel;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A body of exactly maxBytes is accepted. With a cap of 10 and 8 bytes held, a piece of 2 is
    // appended, while a piece of 3 ends the transfer and none of it is kept.
    if (t->reply->body.size() + n > t->maxBytes) {
        t->overflow = true;
        return 0;  // stops the transfer
    }
    t->reply->body.append(data, n);
    return n;
}

// Each line of a head; a status line begins the head of another answer (after a redirect or an
// interim answer), whose headers replace those before.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Counted over all the heads of a request and not reset at a status line, so a chain of
    // redirects shares one limit.
    t->headBytes += n;
    if (t->headBytes > kMaxHeadBytes) {
        t->overflow = true;
        return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        t->reply->headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    // The blank line that ends a head, and a line with no name before its colon, are passed over;
    // returning anything but n would abort the transfer.
    if (colon == std::string_view::npos || colon == 0) return n;
    t->reply->headers.push_back(
        {std::string(line.substr(0, colon)), text::trimmedBlanks(text::validUtf8(line.substr(colon + 1)))});
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which send()
    // reports as a cancellation.
    return t->cancel && t->cancel->load() ? 1 : 0;
}

// Requests run on threads that may live as long as the process. Their OpenSSL state is freed when
// a request ends, not at thread exit, which comes after OpenSSL's own clean-up at exit.
struct ThreadStateRelease {
    ~ThreadStateRelease() { OPENSSL_thread_stop(); }
};

}  // namespace

std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (sameName(h.name, name)) return h.value;
    }
    return std::nullopt;
}

void setHeader(HttpHeaders& headers, std::string name, std::string value) {
    // The old headers go first, while `name` is still intact; the next line moves from it. The new
    // header ends up last, whatever place the old one had.
    std::erase_if(headers, [&](const HttpHeader& h) { return sameName(h.name, name); });
    headers.push_back({std::move(name), std::move(value)});
}

// The connections, names and TLS sessions the requests of one client share, behind a lock each.
struct HttpClient::Share {
    CURLSH* handle = nullptr;
    // Indexed by curl_lock_data, so a thread using the name cache does not hold up one using the
    // TLS sessions.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }

    Share() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle = curl_share_init();
        if (!handle) return;  // each request then connects on its own
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        // The callbacks get this address back, so the Share must stay where it is; the client
        // holds it by pointer.
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
            curl_share_setopt(handle, CURLSHOPT_SHARE, data);
    }
    ~Share() {
        // Clean-up may call the lock functions, and the mutexes are still alive while this body
        // runs.
        if (handle) curl_share_cleanup(handle);
    }
};

HttpClient::HttpClient(Options options) : options_(std::move(options)), share_(std::make_unique<Share>()) {}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::send(const HttpRequest& request, const std::atomic<bool>* cancel) const {
    // Declared first so that it is destroyed last, after the curl handle has done its own clean-up
    // on this thread.
    ThreadStateRelease release;
    curl::Easy curl;
    try {
        // With false, even a plain http address may be redirected only to https.
        curl = curl::makeSecureEasy(request.url, false);
    } catch (const std::bad_alloc&) {
        throw NetError("Could not start a network request");
    }
    CURL* c = curl.get();
    HttpReply reply;
    Transfer transfer{&reply, request.maxBytes.value_or(options_.maxBytes), 0, false, cancel};

    curl_slist* list = nullptr;
    bool typed = false;
    for (const auto& h : request.headers) {
        typed = typed || sameName(h.name, "Content-Type");
        list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
    }
    // No waiting for a "100 Continue" before a body, and no form type the caller did not choose.
    list = curl_slist_append(list, "Expect:");
    if (!typed) list = curl_slist_append(list, "Content-Type:");
    // libcurl keeps only the pointer to this list, so it is held here until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    const auto ms = static_cast<long>(request.timeout.count() * 1000);
    if (share_->handle) curl_easy_setopt(c, CURLOPT_SHARE, share_->handle);
    if (!options_.extraAuthorities.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options_.extraAuthorities.c_str());
    // The same limit covers the whole transfer and, below, the connecting alone.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (cancel) {
        // libcurl calls no progress function while NOPROGRESS is set, which is its default.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        // This makes the request a POST, and the body is not copied: it must stay unchanged until
        // the transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Changes only the method's name, so a PUT or DELETE is still sent with its body as a POST
        // would be.
        if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(c);
    // Tested before `code`, because a callback that stops the transfer shows up there only as a
    // general write error.
    if (transfer.overflow) throw NetError("The answer from " + request.url + " is too long");
    if (code == CURLE_ABORTED_BY_CALLBACK) throw NetError("The request was cancelled");
    if (code != CURLE_OK)
        throw NetError(std::string("The request failed: ") + curl_easy_strerror(code), curl::isNetworkFailure(code));
    // Reached for any HTTP status: a 404 is returned to the caller like a 200.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace cantavo::net
