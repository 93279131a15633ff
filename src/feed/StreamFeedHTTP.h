#pragma once
// The HTTP side of the local stream feed, as pure functions: the path key, the private-network
// test of a peer, reading a request head, routing under the key, and the bytes of responses and
// server-sent events.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cantavo::StreamFeedHTTP {

inline constexpr std::size_t kKeyLength = 12;
inline constexpr std::size_t kHeadLimit = 8192;

struct Request {
    std::string method;
    std::string path;
    bool operator==(const Request&) const = default;
};

enum class Route { page, events, state };

// What the bytes received so far hold.
struct Reading {
    enum class Kind {
        incomplete,  // no end of the head yet: wait for more
        request,
        rejected,  // a head HTTP does not allow, too long, not UTF-8 or with a target not beginning "/"
    };
    Kind kind = Kind::incomplete;
    Request request;
};

// 12 characters of a-z and 0-9, each drawn uniformly from the system's secure random source.
std::string makeKey();
// 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16; fc00::/7, fe80::/10, ::1, and IPv4-mapped
// addresses of the private IPv4 ranges. A zone suffix ("%eth0") is ignored.
bool isPrivatePeer(std::string_view address);
Reading read(std::string_view bytes);
// The request once its head is whole and acceptable; nothing otherwise.
std::optional<Request> parse(std::string_view bytes);
// "/<key>/" (any query) is the page, "/<key>/events" the event stream, "/<key>/state.json" the state.
std::optional<Route> route(std::string_view path, std::string_view key);
// A response head with "Cache-Control: no-store"; kept open: "Connection: keep-alive" and no body;
// otherwise the length, "Connection: close" and the body.
std::string response(int status, std::optional<std::string_view> contentType, std::string_view body,
                     bool keepOpen);
// "data: " + the JSON + two line feeds.
std::string event(std::string_view json);
// Compares the key in time independent of where a difference lies.
bool sameKey(std::string_view a, std::string_view b);

}  // namespace cantavo::StreamFeedHTTP
