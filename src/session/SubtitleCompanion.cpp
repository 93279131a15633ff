/*
 * Turns a stopped session's transcript into the record kept beside its SRT file, then into JSON
 * text on disk. make() walks the segments twice: first it lays out the finished translations as
 * cues to learn their numbers, then it builds one line for each segment and attaches those
 * numbers. json() reads only the filled struct, and write() stores the text it returns. The cue
 * numbers hold only while the SRT file is written from the same finished translations, in the same
 * order and through the same timeline.
 */
#include "session/SubtitleCompanion.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "audio/YouTubeURL.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/JsonWriter.h"
#include "core/Text.h"
#include "session/SubtitleFile.h"

namespace cantavo {
namespace {

// Rounds to the nearest thousandth, halves away from zero: 1.23456 becomes 1234.56, then 1235,
// then 1.235. The argument must be finite, because llround has no defined result for NaN or
// infinity.
double toMillisecond(double seconds) { return static_cast<double>(std::llround(seconds * 1000)) / 1000.0; }

// A nlohmann string accepts any bytes, and by default bad UTF-8 only throws when the value is
// dumped, so text goes through validUtf8 on its way in.
nlohmann::json jsonText(const std::string& s) { return text::validUtf8(s); }

nlohmann::json optionalText(const std::optional<std::string>& s) { return s ? jsonText(*s) : nlohmann::json(nullptr); }

}  // namespace

SubtitleCompanion::Source SubtitleCompanion::Source::youtube(const std::string& videoID) {
    Source source;
    source.kind = "youtube";
    source.videoID = videoID;
    source.url = YouTubeURL::watchURL(videoID, 0);
    return source;
}

SubtitleCompanion SubtitleCompanion::make(const std::vector<TranscriptSegment>& segments,
                                          const MediaTimeline::Map& timeline, const std::string& srtName,
                                          const Session& session) {
    std::vector<SubtitleFile::Line> subtitles;
    for (const auto& segment : segments) {
        // This test must stay the same as the one in the second loop, which counts finished
        // translations to find their entry in the numbers.
        if (segment.translation.isDone()) subtitles.push_back({segment.start, segment.end, segment.translation.text});
    }
    // The cue numbers of the SRT file written from the same lines.
    std::vector<std::vector<int>> numbers;
    // Counts from 1 across all groups, as SubtitleFile::srt does over the flattened cues. Groups
    // of two, no and one cues get {1, 2}, {} and {3}; a caption that is empty after trimming uses
    // no number but keeps its place.
    int counter = 1;
    for (const auto& group : SubtitleFile::cueGroups(timeline.lines(subtitles))) {
        std::vector<int> taken;
        for (std::size_t i = 0; i < group.size(); ++i) taken.push_back(counter++);
        numbers.push_back(std::move(taken));
    }

    SubtitleCompanion companion;
    std::size_t translated = 0;
    for (const auto& segment : segments) {
        auto [start, end] = timeline.times(segment.start, segment.end);
        Line line;
        line.id = segment.id.text();
        line.start = toMillisecond(start);
        line.end = toMillisecond(end);
        line.korean = segment.source;
        line.recognized = segment.recognized;
        if (segment.translation.isDone()) {
            line.caption = segment.translation.text;
            // The index moves only for finished translations, so an unfinished segment between two
            // finished ones keeps an empty cue list and shifts nothing. This needs
            // timeline.lines() to return one line for each line given, in order.
            line.cues = numbers[translated++];
        }
        // Without a detail the translator stays null and the retries stay an empty list.
        if (segment.detail) {
            line.translator = segment.detail->translator;
            line.retries = segment.detail->retries;
        }
        companion.lines.push_back(std::move(line));
    }
    companion.app = session.app;
    companion.user = session.user;
    companion.source = session.source;
    if (session.range) companion.range = Range{session.range->start, session.range->end};
    companion.timeBase = session.source.kind == "audioInput" ? "session" : "video";
    companion.from = session.from;
    companion.to = session.to;
    companion.engine = session.engine;
    companion.pack = session.pack;
    companion.started = dates::internetDateTime(session.started);
    companion.srt = srtName;
    return companion;
}

std::string SubtitleCompanion::json() const {
    // The local object hides the member of the same name, hence this-> below. Source fields
    // without a value are left out, unlike the optional texts of a line, which are written as
    // null.
    nlohmann::json source = {{"kind", jsonText(this->source.kind)}};
    if (this->source.videoID) source["videoID"] = jsonText(*this->source.videoID);
    if (this->source.url) source["url"] = jsonText(*this->source.url);
    if (this->source.fileName) source["fileName"] = jsonText(*this->source.fileName);
    // JSON has no NaN or infinity, so such a duration is dropped.
    if (this->source.duration && std::isfinite(*this->source.duration)) source["duration"] = *this->source.duration;

    // Created explicitly as an array so that a session without lines gives [] and not null.
    nlohmann::json lineArray = nlohmann::json::array();
    for (const auto& line : lines) {
        nlohmann::json retryArray = nlohmann::json::array();
        for (const auto& note : line.retries) retryArray.push_back(jsonText(note));
        // clang-format off
        lineArray.push_back({
            {"caption", optionalText(line.caption)},
            {"cues", line.cues},
            {"end", line.end},
            {"id", line.id},
            {"korean", jsonText(line.korean)},
            {"recognized", optionalText(line.recognized)},
            {"retries", std::move(retryArray)},
            {"start", line.start},
            {"translator", optionalText(line.translator)},
        });
        // clang-format on
    }

    // clang-format off
    nlohmann::json root = {
        {"app", {{"name", jsonText(app.name)}, {"version", jsonText(app.version)}}},
        {"engine", jsonText(engine)},
        {"format", format},
        {"from", jsonText(from)},
        {"lines", std::move(lineArray)},
        {"source", std::move(source)},
        {"srt", jsonText(srt)},
        {"started", started},
        {"timeBase", timeBase},
        {"to", jsonText(to)},
        {"user", {{"machineID", jsonText(user.machineID)}, {"userID", optionalText(user.userID)}}},
        {"version", version},
    };
    // clang-format on
    if (pack) root["pack"] = jsonText(*pack);
    // Without a range the key is missing altogether; with an open end the key is there and its end
    // is null.
    if (range) root["range"] = {{"start", range->start}, {"end", range->end ? nlohmann::json(*range->end) : nullptr}};
    return writeJson(root, {.sortKeys = true, .escapeSlash = false, .pretty = true});
}

// The whole text is built before the file is touched, so an exception while building it leaves an
// existing file as it was.
void SubtitleCompanion::write(const std::filesystem::path& url) const { files::writeAtomically(url, json()); }

}  // namespace cantavo
