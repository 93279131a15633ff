#pragma once
// The playlist reader over the web engine: the probe page in a page of its own that no window
// shows, off the record, read once and torn down when the read ends.
#include <functional>
#include <string>

#include "audio/YouTubePlayerPage.h"
#include "audio/YouTubePlaylist.h"

namespace cantavo {

class QtYouTubePlaylist final : public YouTubePlaylist {
public:
    struct Options {
        // Where the page is loaded: the video site's embed host, as for the player.
        std::string baseURL{YouTubePlayerPage::kBaseURL};
        // Lines for the session log.
        std::function<void(const std::string&)> log;
    };
    QtYouTubePlaylist() = default;
    explicit QtYouTubePlaylist(Options options) : options_(std::move(options)) {}

    Task<std::optional<std::vector<std::string>>> read(std::string html, Seconds timeout) override;

    // Makes readers with these options.
    static YouTubePlaylistMaker maker(Options options);
    static YouTubePlaylistMaker maker();

private:
    Options options_;
    bool used_ = false;
};

}  // namespace cantavo
