// What the operator types or pastes for a video (links, IDs, start and end times) and the title the
// video site answers with. The input: the link, then after a NUL byte the start time text, then
// after another the end time text; the whole input is also read as a title answer and as an edit.
#include <string>

#include "FuzzTarget.h"
#include "audio/PlaybackRange.h"
#include "audio/YouTubeTitle.h"
#include "audio/YouTubeURL.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const std::size_t first = input.find('\0');
    const std::string_view link = input.substr(0, first);
    const std::string_view times = first == std::string_view::npos ? std::string_view{} : input.substr(first + 1);
    const std::size_t second = times.find('\0');
    const std::string_view startText = times.substr(0, second);
    const std::string_view endText = second == std::string_view::npos ? std::string_view{} : times.substr(second + 1);

    const auto id = YouTubeURL::videoID(link);
    if (id && !YouTubeURL::isVideoID(*id)) fuzz::broken("an unchecked video ID");
    const auto list = YouTubeURL::playlistID(link);
    if (list && !YouTubeURL::isPlaylistID(*list)) fuzz::broken("an unchecked playlist ID");
    if (list && !YouTubeURL::playlistProbeHTML(*list)) fuzz::broken("no probe page for a playlist ID");

    const auto range = PlaybackRange::make(startText, endText);
    for (auto seconds : {PlaybackRange::seconds(startText), PlaybackRange::seconds(endText)}) {
        if (!seconds) continue;
        PlaybackRange::text(*seconds);
        YouTubeURL::watchURL(id.value_or("dQw4w9WgXcQ"), *seconds);
    }
    if (range) YouTubeURL::watchURL(id.value_or("dQw4w9WgXcQ"), range->start);

    YouTubeURL::isPaste(link, times);
    YouTubeTitle::titleOf(input);
    return 0;
}
