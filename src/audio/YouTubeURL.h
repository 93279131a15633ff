#pragma once
// Links of the video site: reading video and playlist IDs out of what the operator types or
// pastes, the watch-page address of a video, the texts of the embedded player's errors, and the
// page that asks the embedded player for the videos of a playlist.
//
// Every ID that leaves these functions has been checked: a video ID is exactly 11 characters of
// A-Z a-z 0-9 "_" "-", a playlist ID one or more of the same characters.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace cantavo {

struct YouTubeURL {
    // What the probe page writes to the page's console, followed by the JSON list of video IDs
    // (an empty list when the playlist could not be read).
    static constexpr std::string_view kProbeMessagePrefix = "cantavo-playlist:";

    // The 11-character ID of a bare ID, a short link, a watch link (query item "v") or an
    // embed, shorts or live path on the site's hosts; none otherwise. Surrounding blanks are
    // ignored; a link without a scheme is read as https.
    static std::optional<std::string> videoID(std::string_view text);
    // The "list" query item of a link on the site's hosts; none otherwise.
    static std::optional<std::string> playlistID(std::string_view text);
    // "https://www.youtube.com/watch?v=<id>", with "&t=<whole seconds>s" when start is above 0
    // (and below 2^63 s); none for an ID that is not a video ID.
    static std::optional<std::string> watchURL(std::string_view id, double start);
    // The operator's text for an error code of the embedded player.
    static std::string errorMessage(int code);
    // The player's codes for a video that may not be played inside another application.
    static const std::set<int>& refusedInPlayerErrors();
    // Whether an edit from `before` to `after` inserted more than one character at once (the new
    // text less the common prefix and suffix): a paste rather than typing.
    static bool isPaste(std::string_view before, std::string_view after);
    // A page that embeds the playlist in the site's player and writes the list of its video IDs
    // to the console after kProbeMessagePrefix; none when the ID is not a playlist ID.
    static std::optional<std::string> playlistProbeHTML(std::string_view playlistID);

    static bool isVideoID(std::string_view id);
    static bool isPlaylistID(std::string_view id);
};

}  // namespace cantavo
