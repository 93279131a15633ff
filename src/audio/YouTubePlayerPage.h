#pragma once
// The page of the embedded web video player, and what that page reports back.
//
// The page is ours: it embeds the video site's player for one checked video ID and writes what the
// player does to the page's console, each report one line after kMessagePrefix followed by a JSON
// object with one member: {"time": seconds}, {"ended": true}, {"error": code} or {"state": state}.
// The console is the only way back from the page (no web channel), so the reader of a report is
// strict: anything not of exactly that form is no report.
#include <optional>
#include <string>
#include <string_view>

#include "audio/PlaybackRange.h"

namespace cantavo {

struct YouTubePlayerPage {
    static constexpr std::string_view kMessagePrefix = "cantavo-player:";
    // The video site's embed API, and the address the page is loaded at: the player checks that
    // the page embedding it comes from a web address, which a page without one lacks.
    static constexpr std::string_view kEmbedAPI = "https://www.youtube.com/iframe_api";
    static constexpr std::string_view kBaseURL = "https://www.youtube.com/";

    // What the page reports.
    struct Report {
        enum class Kind { time, ended, error, state };
        Kind kind = Kind::time;
        double seconds = 0;  // time: the position played
        int code = 0;        // error: the player's error code; state: the player's state (-1 to 5)
        bool operator==(const Report&) const = default;
    };

    // The page that plays `videoID` over `range`, starting at once when `playing`, with the embed
    // API loaded from `embedAPI`; none when the ID is not a video ID (no other text reaches a page).
    static std::optional<std::string> html(std::string_view videoID, const PlaybackRange& range, bool playing,
                                           std::string_view embedAPI = kEmbedAPI);
    // The script that starts or pauses the player of a loaded page.
    static std::string playingScript(bool playing);
    // A text as a JavaScript string literal that stays one value anywhere in a script element:
    // quotes and backslashes escaped, "<", ">" and "&" written as escapes so that no "</script>"
    // or comment can end the element, ill-formed UTF-8 replaced.
    static std::string scriptString(std::string_view text);

    // One console message of the page: the report it holds, or none when it is not one (without
    // the prefix, not a JSON object of one known member, a time that is not a finite number of at
    // least 0, a code that is not a whole number in range).
    static std::optional<Report> parse(std::string_view message);
    // Whether a console message is meant as a report (it begins with the prefix).
    static bool isReport(std::string_view message) {
        return message.substr(0, kMessagePrefix.size()) == kMessagePrefix;
    }
};

}  // namespace cantavo
