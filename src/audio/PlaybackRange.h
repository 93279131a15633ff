#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cantavo {

// The part of a video or media file that plays: from `start` seconds to `end` seconds, or to the
// end of the media when `end` is none.
struct PlaybackRange {
    double start = 0;
    std::optional<double> end;

    // From the Start and End fields: each trimmed of white space; an empty start is 0, an empty end
    // is the end of the media; none when a text is not a time or the end is not after the start.
    static std::optional<PlaybackRange> make(std::string_view startText, std::string_view endText);
    // Seconds, minutes:seconds or hours:minutes:seconds (a full-width colon counts as ":"); each
    // part a number of at least 0, folded as value × 60 + part. None for anything else; the text
    // is not trimmed.
    static std::optional<double> seconds(std::string_view text);
    // Whole seconds as "m:ss" below an hour, else "h:mm:ss"; "0:00" for a time that is not finite,
    // below 0 or beyond 2^63 s.
    static std::string text(double seconds);

    bool operator==(const PlaybackRange&) const = default;
};

}  // namespace cantavo
