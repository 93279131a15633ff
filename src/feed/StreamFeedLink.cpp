/*
 * Accepts a link reply only if its parts agree with each other and with the configured addresses.
 * configured() supplies the phones page and API host that parse() compares against, so it has to
 * succeed first. Any mismatch gives no link at all rather than a partly filled one.
 */
#include "feed/StreamFeedLink.h"

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/Settings.h"
#include "core/WebAddress.h"
#include "service/ApiClient.h"

namespace cantavo {
namespace {

bool isFeedKey(const std::string& key) {
    if (key.size() != 32) return false;
    for (char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Scheme, host and path must match exactly, while the query may hold other items as long as one
// "key" item equals the feed key.
bool isPublishAddress(const std::string& text, const std::string& key, const std::string& apiHost) {
    const auto address = WebAddress::parse(text);
    if (!address || address->scheme != "wss" || address->host != apiHost || address->path != "/v1/feed/publish")
        return false;
    for (const auto& [name, value] : address->queryItems()) {
        if (name == "key" && value == key) return true;
    }
    return false;
}

}  // namespace

std::optional<StreamFeedRelayAddresses> StreamFeedRelayAddresses::configured(const AppProperties& properties) {
    const auto api = ApiClient::configuredURL(properties);
    const auto page = properties.string("CVPhonesPageURL");
    if (!api || !page || page->empty() || page->back() != '/') return std::nullopt;
    const auto apiAddress = WebAddress::parse(*api);
    const auto pageAddress = WebAddress::parse(*page);
    // The feed key is appended to this text, so after a query or fragment it would not extend the
    // path.
    if (!apiAddress || !pageAddress || pageAddress->scheme != "https" || pageAddress->query || pageAddress->fragment)
        return std::nullopt;
    return StreamFeedRelayAddresses{*page, apiAddress->host};
}

std::optional<StreamFeedLink> StreamFeedLink::parse(std::string_view data, const StreamFeedRelayAddresses& addresses) {
    const nlohmann::json reply = readJson(data);
    if (!reply.is_object()) return std::nullopt;
    // Read as a double, so both 1 and 1.0 are accepted, but the string "1" is not.
    const auto version = reply.find("version");
    if (version == reply.end() || !version->is_number() || version->get<double>() != 1) return std::nullopt;
    const auto key = reply.find("key");
    // Validated before the two addresses, because both are checked against this key.
    if (key == reply.end() || !key->is_string() || !isFeedKey(key->get<std::string>())) return std::nullopt;
    StreamFeedLink link;
    link.key = key->get<std::string>();
    const auto url = reply.find("url");
    if (url == reply.end() || !url->is_string() || url->get<std::string>() != addresses.phonesPage + link.key)
        return std::nullopt;
    link.url = url->get<std::string>();
    const auto publish = reply.find("publishURL");
    if (publish == reply.end() || !publish->is_string() ||
        !isPublishAddress(publish->get<std::string>(), link.key, addresses.apiHost))
        return std::nullopt;
    link.publishURL = publish->get<std::string>();
    return link;
}

}  // namespace cantavo
