/*
 * Sends the song page calls and turns their JSON replies into plain values. Each call builds its
 * request, awaits the client and, where the reply matters, passes it to one of the read functions,
 * which work down through small checked helpers. Any mismatch in a reply throws UnreadableReply,
 * so a caller gets a complete result or none, never a partly filled one. The body builders and
 * readers do no network work and can be used on their own.
 */
#include "worship/songs/SongPage.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/Numbers.h"

namespace cantavo::SongPage {
namespace {

using nlohmann::json;
using Unreadable = ApiClient::UnreadableReply;

// Run before members are looked up: find() on a value that is no object just finds nothing, and
// the error would then wrongly speak of a missing member.
const json& object(const json& value, const std::string& what) {
    if (!value.is_object()) throw Unreadable(what + " is not an object");
    return value;
}

// Missing and null both give nullptr. The pointer leads into `object` and is valid only as long as
// that is.
const json* optional(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

const json& required(const json& object, const char* key) {
    const json* value = optional(object, key);
    if (!value) throw Unreadable(std::string("no \"") + key + "\"");
    return *value;
}

// The kind is checked first because get() would throw the JSON library's own exception instead of
// Unreadable.
std::string text(const json& value, const char* key) {
    if (!value.is_string()) throw Unreadable(std::string("\"") + key + "\" is not a text");
    return value.get<std::string>();
}

std::string requiredText(const json& object, const char* key) { return text(required(object, key), key); }

// Only a missing or null member is absent; a number or list there still throws, and "" stays a
// present, empty text.
std::optional<std::string> optionalText(const json& object, const char* key) {
    const json* value = optional(object, key);
    if (!value) return std::nullopt;
    return text(*value, key);
}

std::int64_t integer(const json& value, const char* key) {
    // An unsigned value above INT64_MAX would turn negative in the conversion; it is no float
    // either, so it ends at the throw.
    if (value.is_number_integer() &&
        !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        return value.get<std::int64_t>();
    // Accepts a whole number written as a float: 12.0 gives 12, while 12.5 differs from any whole
    // number converted back and throws.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (const auto whole = wholeNumber<std::int64_t>(number); whole && static_cast<double>(*whole) == number)
            return *whole;
    }
    throw Unreadable(std::string("\"") + key + "\" is not a whole number");
}

// The element type is whatever `read` returns. One unreadable element throws and so discards the
// whole list.
template <class Read>
auto list(const json& value, const char* key, Read&& read) {
    if (!value.is_array()) throw Unreadable(std::string("\"") + key + "\" is not a list");
    std::vector<decltype(read(value))> out;
    out.reserve(value.size());
    for (const json& element : value) out.push_back(read(element));
    return out;
}

SheetFile fileOf(const json& value) {
    object(value, "a file");
    return SheetFile{requiredText(value, "id"), requiredText(value, "name"), requiredText(value, "type"),
                     integer(required(value, "size"), "size")};
}

SharedSong sharedSongOf(const json& value) {
    object(value, "a song");
    SharedSong song;
    song.id = requiredText(value, "id");
    song.title = requiredText(value, "title");
    song.lyrics = requiredText(value, "lyrics");
    song.order = requiredText(value, "order");
    song.updated = optionalText(value, "updated");
    song.youtube = optionalText(value, "youtube");
    // Without "files" the member stays absent, while an empty list gives a present, empty one.
    if (const json* files = optional(value, "files")) song.files = list(*files, "files", fileOf);
    return song;
}

ChurchService::Song serviceSongOf(const json& value) {
    object(value, "a service song");
    return ChurchService::Song{requiredText(value, "id"), requiredText(value, "title"), requiredText(value, "lyrics"),
                               requiredText(value, "order"), optionalText(value, "youtube")};
}

ChurchService serviceOf(const json& value) {
    object(value, "a service");
    ChurchService service;
    service.id = requiredText(value, "id");
    service.date = requiredText(value, "date");
    service.name = requiredText(value, "name");
    service.songs = list(required(value, "songs"), "songs", serviceSongOf);
    return service;
}

FoundSong foundOf(const json& value) {
    object(value, "\"song\"");
    return FoundSong{requiredText(value, "title"), requiredText(value, "lyrics"), optionalText(value, "order")};
}

// ---- The calls, each on its own copy of the client

Task<json> posting(const ApiClient& client, const char* path, const json& body, Seconds timeout) {
    // The parameters are references, so the caller has to await this task while they still live;
    // findSharedSong does so with its own locals.
    net::HttpRequest request = client.jsonRequest(path, body, timeout);
    const ApiClient::Response response = co_await client.perform(std::move(request), true, false);
    json reply = readJson(response.data);
    // Text that does not parse arrives as a discarded value, not as an exception, and has to be
    // caught before it is read.
    if (reply.is_discarded()) throw Unreadable("not JSON");
    co_return reply;
}

}  // namespace

Task<std::vector<SharedSong>> sharedSongs(ApiClient client) {
    const json reply = co_await client.call("v1/songs/list", json::object(), true);
    co_return readSongList(reply);
}

Task<std::vector<ChurchService>> churchServices(ApiClient client) {
    const json reply = co_await client.call("v1/songs/services", json::object(), true);
    co_return readServices(reply);
}

Task<void> share(ApiClient client, LibrarySong song) {
    net::HttpRequest request = client.jsonRequest("v1/songs/share", shareBody(song));
    // The reply's content is not read. The last argument is true only in this call, the one under
    // the rate limit.
    co_await client.perform(std::move(request), true, true);
}

Task<std::optional<FoundSong>> findSharedSong(ApiClient client, std::map<std::string, std::string> query) {
    json body = json::object();
    for (const auto& [key, value] : query) body[key] = value;
    // Goes through posting, not client.call, to pass the short time limit.
    const json reply = co_await posting(client, "v1/songs/find", body, Seconds(5));
    co_return readFound(reply);
}

Task<std::string> sheetMusic(ApiClient client, SheetFile file) {
    // The id becomes part of the path, hence pathSegment.
    net::HttpRequest request = client.request("v1/songs/file/" + ApiClient::pathSegment(file.id), "GET");
    // Replaces the client's own cap, for this request only.
    request.maxBytes = kSheetMusicBytes;
    ApiClient::Response response = co_await client.perform(std::move(request), true, false);
    // Moved, since the body can be as large as 200 MiB.
    co_return std::move(response.data);
}

Task<void> unshare(ApiClient client, LibrarySong song, bool duplicate) {
    net::HttpRequest request = client.jsonRequest("v1/songs/unshare", unshareBody(song.id, duplicate));
    co_await client.perform(std::move(request), true, false);
}

nlohmann::json unshareBody(const Uuid& id, bool duplicate) {
    json body = json::object();
    body["id"] = id.text();
    // The member is left out, not sent as false, for an ordinary song.
    if (duplicate) body["duplicate"] = true;
    return body;
}

nlohmann::json shareBody(const LibrarySong& song) {
    json body = json::object();
    body["id"] = song.id.text();
    body["title"] = song.title;
    body["lyrics"] = song.lyrics;
    body["order"] = song.order;
    // Sent even without a link, as "".
    body["youtube"] = song.youtube.value_or("");
    return body;
}

// An empty "songs" list gives an empty vector; a missing one throws.
std::vector<SharedSong> readSongList(const nlohmann::json& reply) {
    object(reply, "the answer");
    return list(required(reply, "songs"), "songs", sharedSongOf);
}

std::vector<ChurchService> readServices(const nlohmann::json& reply) {
    object(reply, "the answer");
    return list(required(reply, "services"), "services", serviceOf);
}

std::optional<FoundSong> readFound(const nlohmann::json& reply) {
    object(reply, "the answer");
    const json* song = optional(reply, "song");
    // Nothing found: {} and {"song": null} both end here, whereas {"song": {}} throws for its
    // missing title.
    if (!song) return std::nullopt;
    return foundOf(*song);
}

}  // namespace cantavo::SongPage
