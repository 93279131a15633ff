/*
 * Asks the oEmbed endpoint for a video's title and builds the label shown for it. fetch moves the
 * blocking fetchNow to a worker thread; fetchNow checks the ID, sends the request and hands the
 * body to titleOf, which picks out the text. Failures on the way end as an empty optional, from
 * which label falls back to the ID alone.
 */
#include "audio/YouTubeTitle.h"

#include <nlohmann/json.hpp>

#include "audio/YouTubeURL.h"
#include "core/JsonReader.h"
#include "platform/net/HttpGet.h"

namespace cantavo {

std::optional<std::string> YouTubeTitle::fetchNow(const std::string& id, const Options& options) {
    // A start of 0 keeps the time out of the address, and a malformed ID ends here, before any
    // request.
    auto watch = YouTubeURL::watchURL(id, 0);
    if (!watch) return std::nullopt;
    // The watch address has its own "?" and "=", so it is encoded to stay one value of the outer
    // query.
    std::string url = options.base + "?url=" + net::percentEncoded(*watch) + "&format=json";
    try {
        net::HttpGetOptions get;
        get.timeout = options.timeout;
        get.maxBytes = 256 * 1024;
        get.headers = {"Accept: application/json"};
        auto response = net::httpGet(url, get);
        if (response.status != 200) return std::nullopt;
        return titleOf(response.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> YouTubeTitle::titleOf(std::string_view answer) {
    auto json = readJson(answer);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto title = json.find("title");
    if (title == json.end() || !title->is_string()) return std::nullopt;
    std::string text = title->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

Task<std::optional<std::string>> YouTubeTitle::fetch(std::string id, Options options) {
    // The request runs on a worker thread; `id` and `options` live in this task's frame until it
    // resumes.
    auto title = co_await background([&id, &options] { return fetchNow(id, options); });
    co_return title;
}

std::string YouTubeTitle::label(std::string_view id, const std::optional<std::string>& title) {
    if (!title || title->empty()) return "YouTube " + std::string(id);
    return *title + " [" + std::string(id) + "]";
}

}  // namespace cantavo
