#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/MediaTimeline.h"
#include "audio/PlaybackRange.h"
#include "core/Time.h"
#include "session/Transcript.h"

namespace cantavo {

// The JSON file beside a session's SRT file ("cantavo-subtitles", version 1): who made the session
// and with what, and for every caption line the spoken text, the recogniser's text, the caption,
// the translator with its retry notes and the numbers of the SRT cues that show it. Written pretty,
// keys sorted, "/" not escaped.
struct SubtitleCompanion {
    struct App {
        std::string name;
        std::string version;  // "?" when unknown
        bool operator==(const App&) const = default;
    };
    struct User {
        std::optional<std::string> userID;  // written as null when nobody is signed in
        std::string machineID;
        bool operator==(const User&) const = default;
    };
    // What was captioned: "audioInput", "youtube" (videoID, url) or "mediaFile" (fileName, duration).
    struct Source {
        std::string kind;
        std::optional<std::string> videoID;
        std::optional<std::string> url;
        std::optional<std::string> fileName;
        std::optional<double> duration;  // only a finite number
        // A video of the video site, with its watch-page address.
        static Source youtube(const std::string& videoID);
        bool operator==(const Source&) const = default;
    };
    // The part of the video or file set to play; `end` is null for "to the end".
    struct Range {
        double start = 0;
        std::optional<double> end;
        bool operator==(const Range&) const = default;
    };
    struct Line {
        std::string id;    // canonical upper-case UUID
        double start = 0;  // on the time base's clock, to the millisecond
        double end = 0;
        std::string korean;  // the spoken text as shown, whatever the language
        std::optional<std::string> recognized;
        std::optional<std::string> caption;  // null unless the translation is done
        std::optional<std::string> translator;
        std::vector<std::string> retries;
        std::vector<int> cues;  // numbers of the SRT cues of the caption, ascending
        bool operator==(const Line&) const = default;
    };
    // The session's facts, described by the session controller when the session stops.
    struct Session {
        App app;
        User user;
        Source source;
        std::optional<PlaybackRange> range;
        std::string from;
        std::string to;
        std::string engine;
        std::optional<std::string> pack;
        Date started;
    };

    static constexpr const char* kFormat = "cantavo-subtitles";
    static constexpr const char* kExtension = ".cantavo.json";

    std::string format = kFormat;
    int version = 1;
    App app;
    User user;
    Source source;
    std::optional<Range> range;
    std::string timeBase;  // "session" for an audio input, else "video"
    std::string from;
    std::string to;
    std::string engine;
    std::optional<std::string> pack;
    std::string started;  // ISO 8601 in the local time zone, with its offset
    std::string srt;      // the SRT file's name
    std::vector<Line> lines;

    bool operator==(const SubtitleCompanion&) const = default;

    // The companion of the session's caption lines (translated or not, in transcript order) and
    // the SRT file of the name given, written from the same lines. Cannot fail.
    static SubtitleCompanion make(const std::vector<TranscriptSegment>& segments, const MediaTimeline::Map& timeline,
                                  const std::string& srtName, const Session& session);
    // The file's text.
    std::string json() const;
    // Writes the file atomically. Throws FileError.
    void write(const std::filesystem::path& url) const;
};

}  // namespace cantavo
