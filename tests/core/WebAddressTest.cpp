// Web addresses taken apart strictly, as the relay checks the addresses the service names.
#include <gtest/gtest.h>

#include "core/WebAddress.h"

namespace cantavo {
namespace {

TEST(WebAddressTest, TakesAnAddressApart) {
    // Scheme and host are lowered, while path, query and fragment keep their spelling.
    const auto a = WebAddress::parse("WSS://Api.Cantavo.TEST:8443/v1/feed/publish?a=1&key=%61b&flag#top");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->scheme, "wss");
    EXPECT_EQ(a->host, "api.cantavo.test");
    EXPECT_EQ(a->port, 8443);
    EXPECT_EQ(a->path, "/v1/feed/publish");
    EXPECT_EQ(a->query, "a=1&key=%61b&flag");
    EXPECT_EQ(a->fragment, "top");
    using Items = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Percent escapes are decoded only here, the raw query keeping %61. A name without "=" has no
    // value, which differs from an empty one.
    EXPECT_EQ(a->queryItems(), (Items{{"a", "1"}, {"key", "ab"}, {"flag", std::nullopt}}));
    // The fragment is left out, as it is not sent in a request.
    EXPECT_EQ(a->target(), "/v1/feed/publish?a=1&key=%61b&flag");
    EXPECT_EQ(a->authority(), "api.cantavo.test:8443");
    EXPECT_FALSE(a->hostIsAddress());

    const auto v6 = WebAddress::parse("wss://[::1]:9/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    // The brackets, absent from host, come back here, since otherwise the colons of the address
    // would run into the port.
    EXPECT_EQ(v6->authority(), "[::1]:9");
    EXPECT_TRUE(v6->hostIsAddress());
    const auto v4 = WebAddress::parse("https://127.0.0.1");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->target(), "/");
    // A port not written stays absent; it is not filled in from the scheme.
    EXPECT_EQ(v4->port, std::nullopt);
    EXPECT_TRUE(v4->hostIsAddress());
    // Four numbers followed by a further label make a name, not an address.
    EXPECT_FALSE(WebAddress::parse("https://127.0.0.1.example")->hostIsAddress());
}

TEST(WebAddressTest, RefusesWhatIsNoPlainAddress) {
    // The groups are a missing or malformed scheme or host, user information, ports that are
    // empty, above 65535 or not numeric, characters not allowed unescaped, broken brackets, and
    // escapes or backslashes in the host.
    for (const char* text : {"", "wss:", "wss:/host/", "//host/", "1wss://host/", "wss://", "wss://:443/",
                             "wss://user@host/", "wss://user:pw@host/", "wss://host:/", "wss://host:99999/",
                             "wss://host:12a/", "wss://ho st/", "wss://host/a b", "wss://host/\x01", "wss://h\xc3\xa9/",
                             "wss://[::1/", "wss://[xyz]/", "wss://[::1]x/", "wss://host%2Fevil/", "wss://host\\evil/"}) {
        EXPECT_FALSE(WebAddress::parse(text)) << text;
    }
}

}  // namespace
}  // namespace cantavo
