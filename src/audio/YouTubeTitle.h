#pragma once
// The title of a video, read from the video site's oEmbed answer, and the label a session shows.
#include <optional>
#include <string>
#include <string_view>

#include "core/Task.h"
#include "core/Time.h"

namespace cantavo {

// Where and how long to ask.
struct YouTubeTitleOptions {
    std::string base = "https://www.youtube.com/oembed";  // the oEmbed address, without a query
    Seconds timeout = Seconds(10);
};

struct YouTubeTitle {
    using Options = YouTubeTitleOptions;

    // The "title" field of the oEmbed JSON for the video; none on any failure (a bad ID, no
    // answer, a status other than 200, an answer that is not such JSON, an empty title).
    // Runs the request on a worker thread.
    static Task<std::optional<std::string>> fetch(std::string id, Options options = {});
    // The same, blocking the calling thread.
    static std::optional<std::string> fetchNow(const std::string& id, const Options& options = {});
    // The non-empty "title" text of an oEmbed answer; none for anything else.
    static std::optional<std::string> titleOf(std::string_view answer);

    // "<title> [<id>]", or "YouTube <id>" when the title is unknown or empty.
    static std::string label(std::string_view id, const std::optional<std::string>& title);
};

}  // namespace cantavo
