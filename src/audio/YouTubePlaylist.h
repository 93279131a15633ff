#pragma once
// The reader of a playlist's videos: it loads the probe page (YouTubeURL::playlistProbeHTML) where
// the video site's player can list the playlist, and gives the video IDs the page reports. The web
// engine that loads the page lives with the views; the session controller holds only this.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Task.h"
#include "core/Time.h"

namespace cantavo {

class YouTubePlaylist {
public:
    virtual ~YouTubePlaylist() = default;

    // Loads the page and gives the video IDs it reports, in playlist order (an empty list when the
    // page reports that the playlist could not be read); none when nothing arrives within
    // `timeout` on the executor's clock. One read per reader. Runs on the main executor.
    virtual Task<std::optional<std::vector<std::string>>> read(std::string html, Seconds timeout) = 0;

    // The list a console message of the probe page holds: kProbeMessagePrefix followed by a JSON
    // list of video IDs. None when the message is not of that form, or any entry is not a video
    // ID.
    static std::optional<std::vector<std::string>> videoIDs(std::string_view message);
};

// Makes a fresh reader for each read.
using YouTubePlaylistMaker = std::function<std::unique_ptr<YouTubePlaylist>()>;

}  // namespace cantavo
