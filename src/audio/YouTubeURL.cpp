/*
 * Turns typed or pasted text into checked video and playlist IDs, and checked IDs back into
 * addresses and a probe page. videoID and playlistID share one path: siteLink accepts the host and
 * splits the link, then pathParts and queryItem pick the candidate, and isVideoID or isPlaylistID
 * decides whether it leaves. The builders run the same checks on their input before writing it
 * into a URL or script. Nothing here keeps state between calls apart from one constant set of
 * error codes.
 */
#include "audio/YouTubeURL.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Numbers.h"
#include "core/Text.h"

namespace cantavo {

namespace {

constexpr std::string_view kWatchBase = "https://www.youtube.com/watch?v=";

bool isIDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Lowers ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters pass unchanged.
std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one query name or value: "a%20b+c" gives "a b c". A "%" without two hex digits after it
// stays as it is. "%2B" gives a real plus, because the decoded byte is appended directly and never
// reaches the "+" to blank step.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i] == '+' ? ' ' : s[i];
    }
    return out;
}

// A link on one of the site's hosts, taken apart.
struct SiteLink {
    bool shortHost = false;  // the short-link host
    std::string path;        // from the first "/", without query or fragment
    std::string query;       // without the "?"
};

// Cuts the text from left to right: scheme, authority, then path and query. The host is compared
// whole after its prefixes are gone, so a longer name that merely contains a site host is refused.
std::optional<SiteLink> siteLink(std::string_view text) {
    std::string s = text::trimmed(text);
    std::string_view rest(s);
    if (auto colon = rest.find("://"); colon != std::string_view::npos) {
        std::string scheme = lowered(rest.substr(0, colon));
        if (scheme != "https" && scheme != "http") return std::nullopt;
        rest.remove_prefix(colon + 3);
    }
    auto hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    rest.remove_prefix(hostEnd == std::string_view::npos ? rest.size() : hostEnd);
    // The host follows the last "@"; what stands before it is user information and must not be
    // taken for the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (auto port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
    std::string host = lowered(authority);
    for (std::string_view prefix : {"www.", "m.", "music."}) {
        if (host.rfind(prefix, 0) == 0) host.erase(0, prefix.size());
    }
    SiteLink link;
    if (host == "youtu.be") {
        link.shortHost = true;
    } else if (host != "youtube.com" && host != "youtube-nocookie.com") {
        return std::nullopt;
    }
    // The fragment goes first, so that a "?" inside it cannot start a query.
    auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    auto question = rest.find('?');
    link.path = std::string(rest.substr(0, question));
    if (question != std::string_view::npos) link.query = std::string(rest.substr(question + 1));
    return link;
}

// Gives the decoded value of the first item with that name; later duplicates are ignored. Items
// are split at "&" and "=" before decoding, so an encoded "%26" stays inside its value. An item
// without "=" counts as present with an empty value, which the callers' ID checks then refuse.
std::optional<std::string> queryItem(const std::string& query, std::string_view name) {
    std::string_view rest(query);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        auto eq = item.find('=');
        if (percentDecoded(item.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : percentDecoded(item.substr(eq + 1));
    }
    return std::nullopt;
}

// Empty parts are dropped, so "/embed//x/" gives "embed" and "x". The parts are views into `path`,
// whose text must outlive them.
std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        if (slash != 0) parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

std::optional<std::string> checkedVideoID(std::string_view id) {
    if (!YouTubeURL::isVideoID(id)) return std::nullopt;
    return std::string(id);
}

// Byte offset of the start of the UTF-8 character holding byte `i`.
std::size_t characterStart(std::string_view s, std::size_t i) {
    while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

// The length is counted in bytes, which equals characters here because only ASCII passes.
bool YouTubeURL::isVideoID(std::string_view id) {
    return id.size() == 11 && std::all_of(id.begin(), id.end(), isIDCharacter);
}

// The cap of 200 bounds what is written into the probe page.
bool YouTubeURL::isPlaylistID(std::string_view id) {
    return !id.empty() && id.size() <= 200 && std::all_of(id.begin(), id.end(), isIDCharacter);
}

// The bare ID is tried first. The two readings cannot collide: "youtube.com" also has 11
// characters, but "." is no ID character, so it goes on to be read as a link.
std::optional<std::string> YouTubeURL::videoID(std::string_view text) {
    std::string trimmed = text::trimmed(text);
    if (isVideoID(trimmed)) return trimmed;
    auto link = siteLink(trimmed);
    if (!link) return std::nullopt;
    auto parts = pathParts(link->path);
    if (link->shortHost) {
        if (parts.empty()) return std::nullopt;
        return checkedVideoID(parts.front());
    }
    if (parts.size() == 1 && parts[0] == "watch") {
        auto v = queryItem(link->query, "v");
        return v ? checkedVideoID(*v) : std::nullopt;
    }
    // Parts after the ID are ignored here, as they are for a short link.
    if (parts.size() >= 2 && (parts[0] == "embed" || parts[0] == "shorts" || parts[0] == "live" || parts[0] == "v")) {
        return checkedVideoID(parts[1]);
    }
    return std::nullopt;
}

// A bare playlist ID is not accepted: without a site host siteLink gives none. The path is not
// looked at, so a watch link that carries a list gives its playlist too.
std::optional<std::string> YouTubeURL::playlistID(std::string_view text) {
    auto link = siteLink(text);
    if (!link) return std::nullopt;
    auto list = queryItem(link->query, "list");
    if (!list || !isPlaylistID(*list)) return std::nullopt;
    return list;
}

std::optional<std::string> YouTubeURL::watchURL(std::string_view id, double start) {
    if (!isVideoID(id)) return std::nullopt;
    std::string url = std::string(kWatchBase) + std::string(id);
    // A start no video reaches (beyond what a count of seconds holds) is left out.
    if (auto whole = wholeNumber<long long>(start); whole && start > 0) url += "&t=" + std::to_string(*whole) + "s";
    return url;
}

// The set is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::set<int>& YouTubeURL::refusedInPlayerErrors() {
    static const std::set<int> codes{101, 150, 151, 152, 153};
    return codes;
}

std::string YouTubeURL::errorMessage(int code) {
    if (refusedInPlayerErrors().contains(code)) {
        return "This video may not be played inside Cantavo. Play it in your browser: captions then come from "
               "this computer's sound.";
    }
    switch (code) {
        case 2: return "YouTube did not accept this video link. Check the link and load it again.";
        case 5: return "The YouTube player could not play this video here. Try again, or play it in your browser.";
        case 100: return "This YouTube video was not found. It may have been removed or made private.";
        default: return "The YouTube player stopped with error " + std::to_string(code) + ".";
    }
}

// Finds the inserted text by matching bytes from both ends. From "ab" to "aXYb" the prefix is 1
// and the suffix 1, leaving "XY", two characters, so a paste. Typing or deleting a single
// character gives false.
bool YouTubeURL::isPaste(std::string_view before, std::string_view after) {
    std::size_t prefix = 0;
    const std::size_t most = std::min(before.size(), after.size());
    while (prefix < most && before[prefix] == after[prefix]) ++prefix;
    // Two different characters can share their first byte: from "é" (C3 A9) to "è" (C3 A8) the
    // match stops at 1, and stepping back to 0 keeps the new character whole.
    prefix = characterStart(after, prefix);
    // The suffix may use only what the prefix left over, or repeated text such as "aa" to "aaa"
    // would be counted from both ends.
    std::size_t suffix = 0;
    while (suffix < most - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    // Keep the inserted part made of whole characters.
    std::size_t insertedEnd = after.size() - suffix;
    while (insertedEnd < after.size() && (static_cast<unsigned char>(after[insertedEnd]) & 0xC0) == 0x80) ++insertedEnd;
    // Nothing was inserted, as after a pure deletion or no change.
    if (insertedEnd <= prefix) return false;
    return text::graphemeCount(after.substr(prefix, insertedEnd - prefix)) > 1;
}

std::optional<std::string> YouTubeURL::playlistProbeHTML(std::string_view playlistID) {
    if (!isPlaylistID(playlistID)) return std::nullopt;
    // The ID holds only safe characters; writing it as a JSON string keeps it a plain value in the
    // script all the same.
    const std::string list = nlohmann::json(std::string(playlistID)).dump();
    const std::string prefix = nlohmann::json(std::string(kProbeMessagePrefix)).dump();
    // The callback is defined before the API script is loaded, since that script calls it by name
    // once ready. The player may not know its list at once, so poll asks up to 60 times, 250 ms
    // apart, and reports an empty list after about 15 seconds. The `posted` flag keeps it to one
    // report when an error and a poll both finish.
    return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Playlist</title></head>
<body>
<div id="player"></div>
<script>
var listID = )" +
           list + R"(;
var posted = false;
function post(ids) {
  if (posted) return;
  posted = true;
  console.log()" +
           prefix + R"( + JSON.stringify(ids || []));
}
function onYouTubeIframeAPIReady() {
  new YT.Player("player", {
    height: "90", width: "160",
    playerVars: { listType: "playlist", list: listID, autoplay: 0, mute: 1 },
    events: {
      onReady: function (event) {
        var tries = 0;
        (function poll() {
          var ids = event.target.getPlaylist();
          if (ids && ids.length) { post(ids); return; }
          if (++tries < 60) { setTimeout(poll, 250); } else { post([]); }
        })();
      },
      onError: function () { post([]); }
    }
  });
}
</script>
<script src="https://www.youtube.com/iframe_api"></script>
</body></html>
)";
}

}  // namespace cantavo
