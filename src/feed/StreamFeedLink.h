#pragma once
// The phones link of this computer as the maker's service hands it out: the feed key, the page
// the phones open and the WebSocket address the relay publishes to. A reply is taken only when
// every part agrees with the build's two fixed addresses, so that the device token the socket
// carries goes to the service's own API host over wss and to nowhere else.
#include <optional>
#include <string>
#include <string_view>

namespace cantavo {

class AppProperties;

// The two fixed settings of the build a link is checked against.
struct StreamFeedRelayAddresses {
    std::string phonesPage;  // "https://.../", the base of every phones page
    std::string apiHost;     // the host of the service's base address

    // From the properties "CVPhonesPageURL" (an https address ending in "/") and "CVApiURL" (its
    // host); none while either is missing or not such an address.
    static std::optional<StreamFeedRelayAddresses> configured(const AppProperties& properties);
};

struct StreamFeedLink {
    std::string key;         // 32 lower-case hexadecimal digits
    std::string url;         // the phones page: the base address followed by the key
    std::string publishURL;  // wss on the API host, path "/v1/feed/publish", query item "key"

    // The reply of the link and reset requests; none unless "version" is 1, "key" is such a key,
    // "url" is exactly the phones page of the key and "publishURL" is an address of that form.
    // Other members are ignored.
    static std::optional<StreamFeedLink> parse(std::string_view data, const StreamFeedRelayAddresses& addresses);

    bool operator==(const StreamFeedLink&) const = default;
};

}  // namespace cantavo
