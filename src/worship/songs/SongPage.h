#pragma once
// The calls that reach the church's song page through the service client: the shared songs and
// the planned services, sharing and taking off a song, finding a song other churches shared, and
// downloading sheet music. Every call is authorised (a computer without a device token gets
// signedOut before anything is sent), runs on the calling task, logs nothing and changes nothing
// here: the callers turn failures into their texts.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/Task.h"
#include "core/Uuid.h"
#include "service/ApiClient.h"
#include "worship/songs/LibrarySong.h"
#include "worship/songs/SharedSong.h"

namespace cantavo::SongPage {

// Sheet music is fetched whole; the cap lies far above any real file. JSON replies keep the
// client's own cap.
inline constexpr std::size_t kSheetMusicBytes = 200 * 1024 * 1024;

Task<std::vector<SharedSong>> sharedSongs(ApiClient client);
Task<std::vector<ChurchService>> churchServices(ApiClient client);
// The only call under the service's rate limit: a 429 throws ApiClient::Limited.
Task<void> share(ApiClient client, LibrarySong song);
// `query`: one member, "title" or "lyrics", as the lyrics search sends it. Gives up after 5 s.
Task<std::optional<FoundSong>> findSharedSong(ApiClient client, std::map<std::string, std::string> query);
// The file's bytes as the song page sends them.
Task<std::string> sheetMusic(ApiClient client, SheetFile file);
// `duplicate`: an extra copy taken off by the clean-up of duplicate songs.
Task<void> unshare(ApiClient client, LibrarySong song, bool duplicate);

// {"id": <upper-case UUID>}, with "duplicate": true only when it is one.
nlohmann::json unshareBody(const Uuid& id, bool duplicate);
// What share sends: the id in upper case, the three texts and the link ("" without one).
nlohmann::json shareBody(const LibrarySong& song);

// The replies, read strictly: a missing member or one of another kind throws
// ApiClient::UnreadableReply; unknown members are ignored, null is absent where a member may be.
std::vector<SharedSong> readSongList(const nlohmann::json& reply);
std::vector<ChurchService> readServices(const nlohmann::json& reply);
std::optional<FoundSong> readFound(const nlohmann::json& reply);

}  // namespace cantavo::SongPage
