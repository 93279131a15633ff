#pragma once
// A web address taken apart, read strictly: a scheme, "//", a host (a name, an IPv4 address or an
// IPv6 address in brackets) with an optional port, then the path, the query and the fragment as
// written. Only the characters an address may hold as written are accepted, and no user part:
// whoever follows such an address sends what it carries to the host named and to no other.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cantavo {

struct WebAddress {
    std::string scheme;  // in lower case
    std::string host;    // in lower case, an IPv6 address without its brackets
    std::optional<int> port;
    std::string path;  // empty, or from the first "/"
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    static std::optional<WebAddress> parse(std::string_view text);

    // The query's items in order, names and values percent-decoded ("+" stays "+"); an item
    // without "=" has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;
    // What a request line names: the path ("/" when empty) and the query.
    std::string target() const;
    // The host as a request's "Host" header names it: brackets around an IPv6 address, and the
    // port when one is written.
    std::string authority() const;
    // Whether the host is written as an IPv4 or IPv6 address rather than a name.
    bool hostIsAddress() const;
};

}  // namespace cantavo
