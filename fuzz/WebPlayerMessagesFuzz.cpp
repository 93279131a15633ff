// What the web player's page and the playlist page write to their console, which is all that comes
// back from them; and any text written into a page as a script string.
#include <cmath>
#include <string>

#include "FuzzTarget.h"
#include "audio/YouTubePlayerPage.h"
#include "audio/YouTubePlaylist.h"
#include "audio/YouTubeURL.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    // Each input is tried bare and behind the prefix, so the parsing after the prefix is reached
    // without the fuzzer having to find it.
    for (const std::string& message :
         {std::string(input), std::string(YouTubePlayerPage::kMessagePrefix) + std::string(input)}) {
        if (auto report = YouTubePlayerPage::parse(message)) {
            using Kind = YouTubePlayerPage::Report::Kind;
            // Infinity would pass the comparison with zero, so finiteness is asked for as well.
            if (report->kind == Kind::time && !(std::isfinite(report->seconds) && report->seconds >= 0))
                fuzz::broken("a position that is not a time");
            if (report->kind == Kind::state && (report->code < -1 || report->code > 5))
                fuzz::broken("a player state out of range");
            if (report->kind == Kind::error && report->code < 0) fuzz::broken("a negative error code");
        }
    }
    // The same pairing for the playlist probe, which has a prefix of its own.
    for (const std::string& message :
         {std::string(input), std::string(YouTubeURL::kProbeMessagePrefix) + std::string(input)}) {
        if (auto ids = YouTubePlaylist::videoIDs(message)) {
            for (const auto& id : *ids) {
                if (!YouTubeURL::isVideoID(id)) fuzz::broken("an unchecked video ID in a playlist");
            }
        }
    }
    const std::string literal = YouTubePlayerPage::scriptString(input);
    // The length comes first: front and back need a character to look at, and a lone quote would
    // pass as both the opening and the closing one.
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') fuzz::broken("an unquoted string");
    // A raw "<" could begin a closing script tag inside the page, and a raw line break is not
    // allowed in a quoted script string.
    if (literal.find_first_of("<>&\n\r") != std::string::npos) fuzz::broken("markup or a line break in a script");
    // Walks between the outer quotes. A backslash takes the next character with it, so in "a\"b"
    // the inner quote is skipped, while a bare one there is reported.
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] == '\\') {
            ++i;
        } else if (literal[i] == '"') {
            fuzz::broken("a quote that ends the string early");
        }
    }
    // Checked both ways: a valid ID must give a page, and other input must give none.
    if (YouTubePlayerPage::html(input, PlaybackRange{}, false).has_value() != YouTubeURL::isVideoID(input))
        fuzz::broken("a page for what is not a video ID");
    return 0;
}
