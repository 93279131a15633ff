#include "core/WebAddress.h"

#include <charconv>

namespace cantavo {
namespace {

// Accepts printable ASCII except the space and the listed delimiters, so other characters must
// arrive percent-encoded. Square brackets pass because an IPv6 host needs them.
bool plainAddressText(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) out += lowered(c);
    return out;
}

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Has no upper-case range: parse() lowers the host before it checks the characters.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". A "%" without two hexadecimal digits
// after it is kept as it stands, as in "100%". The result can hold any bytes, not only valid
// UTF-8.
std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool isIPv4(std::string_view host) {
    int parts = 0;
    while (!host.empty()) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        int value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
        // A trailing dot leaves nothing to read and would otherwise end the loop with four parts
        // counted, so "1.2.3.4." is refused here.
        if (host.empty()) return false;
    }
    return parts == 4;
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    if (text.empty() || !plainAddressText(text)) return std::nullopt;
    // The first colon must end the scheme. In "localhost:8080/x" it makes "localhost" the scheme,
    // and the text then fails for lack of "//".
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;
    }
    WebAddress address;
    address.scheme = lowered(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    // The fragment is cut off first, then the query, then the path: a "?" after "#" belongs to the
    // fragment, and a "/" after "?" to the query. A bare "?" or "#" leaves a part that is present
    // but empty, which differs from an absent one.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        address.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        address.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // The path keeps its leading slash; without a slash it is not set, and target() supplies "/".
    if (slash != std::string_view::npos) address.path = std::string(rest.substr(slash));
    // User information before the host is refused; an "@" in the path or query is allowed, as
    // those are already cut off.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view port;
    // The brackets separate the colons of an IPv6 host from the one before the port: "[::1]:8080"
    // gives host "::1" and port 8080.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        const std::string_view inner = authority.substr(1, close - 1);
        if (inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
        if (inner.find(':') == std::string_view::npos) return std::nullopt;
        address.host = lowered(inner);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        const auto portColon = authority.find(':');
        address.host = lowered(authority.substr(0, portColon));
        if (portColon != std::string_view::npos) {
            port = authority.substr(portColon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (address.host.empty()) return std::nullopt;
        for (char c : address.host) {
            if (!isNameCharacter(c)) return std::nullopt;
        }
    }
    // Empty here means that no port was written, as a colon with nothing after it has already been
    // refused. Five digits make at most 99999, which fits an int, so the conversion cannot
    // overflow before the range check.
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        int value = 0;
        std::from_chars(port.data(), port.data() + port.size(), value);
        if (value > 65535) return std::nullopt;
        address.port = value;
    }
    return address;
}

// Items keep their order and their duplicates. "a=1&b&c=" gives a with "1", b with no value and c
// with an empty value; a present but empty query gives one item with an empty name. Splitting
// before decoding keeps an encoded "%26" or "%3D" inside its name or value.
std::vector<std::pair<std::string, std::optional<std::string>>> WebAddress::queryItems() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    if (!query) return items;
    std::string_view rest = *query;
    for (;;) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        if (const auto equals = item.find('='); equals != std::string_view::npos)
            items.emplace_back(percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1)));
        else
            items.emplace_back(percentDecoded(item), std::nullopt);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

// The path and query in their encoded form, never empty; the fragment is left out.
std::string WebAddress::target() const {
    std::string t = path.empty() ? "/" : path;
    if (query) t += "?" + *query;
    return t;
}

std::string WebAddress::authority() const {
    // Without the brackets, the colons of an IPv6 host would run into the one before the port.
    std::string a = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port) a += ":" + std::to_string(*port);
    return a;
}

bool WebAddress::hostIsAddress() const { return host.find(':') != std::string::npos || isIPv4(host); }

}  // namespace cantavo
