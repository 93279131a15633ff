/*
 * Turns the raw bytes of a connection into a request, matches its path against the key and builds
 * the bytes of the reply, leaving sending and closing to the caller. Nothing is remembered between
 * calls, so read() needs all bytes received so far, not just the newest. Its request's path then
 * goes to route(), whose result decides between a closed response() and an open one followed by
 * event() blocks.
 */
#include "feed/StreamFeedHTTP.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

#include "core/Text.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpHead.h"

namespace cantavo::StreamFeedHTTP {
namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

bool privateIPv4(const std::uint8_t* a) {
    return a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
           (a[0] == 192 && a[1] == 168);
}

}  // namespace

std::string makeKey() {
    // 252 = 7 × 36: bytes from 252 up are drawn again, so that every character is equally likely.
    std::string key;
    while (key.size() < kKeyLength) {
        // Skipped bytes leave the key short, and another round fills it: if two of 12 are skipped,
        // the next draw supplies the last two characters and the rest of it goes unused. A byte of
        // 40 gives index 4, "e".
        for (std::uint8_t byte : crypto::randomBytes(kKeyLength)) {
            if (byte >= 252) continue;
            key.push_back(kAlphabet[byte % kAlphabet.size()]);
            if (key.size() == kKeyLength) break;
        }
    }
    return key;
}

bool isPrivatePeer(std::string_view address) {
    const std::string host(address.substr(0, address.find('%')));
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET, host.c_str(), bytes.data()) == 1) return privateIPv4(bytes.data());
    if (inet_pton(AF_INET6, host.c_str(), bytes.data()) != 1) return false;
    if (bytes[0] == 0xfc || bytes[0] == 0xfd) return true;
    // The mask keeps the top two bits of the second byte, so fe80 to febf pass and fec0 does not.
    if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return true;
    static constexpr std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (bytes == loopback) return true;
    bool mapped = bytes[10] == 0xff && bytes[11] == 0xff;
    for (int i = 0; i < 10; ++i) mapped = mapped && bytes[i] == 0;
    return mapped && privateIPv4(bytes.data() + 12);
}

Reading read(std::string_view bytes) {
    const net::HttpHead head = net::HttpHead::read(bytes, kHeadLimit);
    Reading reading;
    switch (head.kind) {
        case net::HttpHead::Kind::incomplete: return reading;
        case net::HttpHead::Kind::malformed:
        case net::HttpHead::Kind::tooLarge: reading.kind = Reading::Kind::rejected; return reading;
        case net::HttpHead::Kind::complete: break;
    }
    // Only the head is checked for UTF-8, as whatever follows it may be cut off in the middle of a
    // character.
    if (!text::isValidUtf8(bytes.substr(0, head.length)) || head.method.empty() || head.target.empty() ||
        head.target.front() != '/') {
        reading.kind = Reading::Kind::rejected;
        return reading;
    }
    reading.kind = Reading::Kind::request;
    reading.request = {head.method, head.target};
    return reading;
}

std::optional<Request> parse(std::string_view bytes) {
    Reading reading = read(bytes);
    if (reading.kind != Reading::Kind::request) return std::nullopt;
    return std::move(reading.request);
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

std::optional<Route> route(std::string_view path, std::string_view key) {
    path = path.substr(0, path.find('?'));
    // The length test comes first so that the indexing stays in range. With a 12-character key the
    // second slash is at index 13, so the shortest match has 14 characters and is the page;
    // without that slash there is no route.
    if (path.size() < key.size() + 2 || path.front() != '/' || !sameKey(path.substr(1, key.size()), key) ||
        path[key.size() + 1] != '/')
        return std::nullopt;
    const std::string_view rest = path.substr(key.size() + 2);
    if (rest.empty()) return Route::page;
    if (rest == "events") return Route::events;
    if (rest == "state.json") return Route::state;
    return std::nullopt;
}

std::string response(int status, std::optional<std::string_view> contentType, std::string_view body,
                     bool keepOpen) {
    std::string_view reason = "Error";
    switch (status) {
        case 200: reason = "OK"; break;
        case 404: reason = "Not Found"; break;
        case 405: reason = "Method Not Allowed"; break;
        case 503: reason = "Service Unavailable"; break;
        default: break;
    }
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    bytes += "Cache-Control: no-store\r\n";
    if (contentType) bytes += "Content-Type: " + std::string(*contentType) + "\r\n";
    // An open response carries no length, so its body runs until the connection closes; a body
    // passed along with keepOpen is not written.
    if (keepOpen) {
        bytes += "Connection: keep-alive\r\n\r\n";
        return bytes;
    }
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return bytes;
}

// The JSON must be free of raw line feeds, since one would end the data line early.
std::string event(std::string_view json) {
    std::string bytes = "data: ";
    bytes += json;
    bytes += "\n\n";
    return bytes;
}

}  // namespace cantavo::StreamFeedHTTP
