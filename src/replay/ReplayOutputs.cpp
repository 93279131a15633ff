/*
 * Turns a finished replay into its files and its console summary. finish() is the driver: it works
 * out where the audio ends, gets the lines from the transcript, has write() set the last run's
 * transcript and subtitles aside and store the new ones, then adds the sound and timing files and
 * prints the counts. Output names are built from name(), so a repeated run meets its own earlier
 * files, and one older transcript and subtitle file are kept. checkWritable() examines the folder
 * and the names from paths() without touching an output, so it can come before a long run.
 */
#include "replay/ReplayOutputs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/JsonWriter.h"
#include "core/Text.h"
#include "pipeline/CaptionTiming.h"
#include "replay/ReplayConsole.h"
#include "replay/ReplayOptions.h"
#include "session/SubtitleFile.h"
#include "session/Transcript.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

const std::string kDot = " \u00B7 ";

// MADLAD wins when both engine flags are set; with neither the result is T2.
std::string tier(const ReplayOptions& options) {
    if (options.useMADLAD) return "T1";
    return options.useHighPerformance ? "T3" : "T2";
}

// The shortest text that reads back as the same double, a whole number with one fractional zero.
std::string shortestDecimal(double value) {
    char buffer[64];
    // The fixed format keeps exponents out of the text, and leaving out a precision asks for the
    // shortest digits that read back the same.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // to_chars writes 2460.0 as "2460", which becomes "2460.0" here.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The cues of the captions, none past `end`. A line's cues are timed for reading and may outlast
// the line; where they would outlast the audio, the line's share of time is pressed into what is
// left of it, in the same proportions, so that every cue of the line still shows.
std::vector<SubtitleFile::Cue> cuesWithin(const std::vector<SubtitleFile::Line>& captions, double end) {
    std::vector<SubtitleFile::Cue> cues;
    for (auto& group : SubtitleFile::cueGroups(captions)) {
        if (group.empty()) continue;
        const double from = std::min(group.front().start, end);
        const double to = group.back().end;
        // With the audio ending at 100 and a line's cues running from 96 to 108, the scale is 4 /
        // 12, and a cue from 102 to 108 becomes 98 to 100. If the line starts past the end, from
        // equals the end and the scale is 0, so its cues collapse onto the end. The second test
        // avoids a division by zero.
        const double scale = to > end && to > from ? (end - from) / (to - from) : 1.0;
        for (auto& cue : group) {
            if (to > end) {
                // The minimum guards against rounding that would carry a scaled time just past the
                // end.
                cue.start = std::min(from + (cue.start - from) * scale, end);
                cue.end = std::min(from + (cue.end - from) * scale, end);
            }
            cues.push_back(std::move(cue));
        }
    }
    return cues;
}

}  // namespace

std::string ReplayOutputs::name(const fs::path& file, const ReplayOptions& options) {
    // Only the last extension is dropped: "part.1.mp3" to English gives "part.1 en".
    return file.stem().string() + " " + std::string(rawValue(options.target));
}

std::string ReplayOutputs::transcript(const std::vector<ReplayLine>& lines, const fs::path& file,
                                      const ReplayOptions& options) {
    // The heading holds the file name and settings but no clock time, so two runs with the same
    // settings start alike and a diff shows the changed lines.
    std::string text = "# " + file.filename().string() + kDot + "from " + std::string(rawValue(options.source)) +
                       " to " + std::string(rawValue(options.target)) + kDot + tier(options) + "\n";
    if (options.t3Model) {
        text += "# T3 model: " + options.t3Model->name;
        if (!options.t3Model->checked()) text += " (local folder, not checked against the checksum table)";
        text += "\n";
    }
    if (auto note = options.levelNote()) text += "# " + *note + "\n";
    // Line feeds go between the lines and one closes the text, so a run without lines leaves an
    // empty line below the heading.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\n";
        text += lines[i].logLine();
    }
    return text + "\n";
}

// Must name the files that write() and finish() produce, as checkWritable() looks only at these. A
// new output needs its suffix here too.
std::vector<fs::path> ReplayOutputs::paths(const fs::path& file, const ReplayOptions& options) {
    const std::string stem = name(file, options);
    std::vector<fs::path> out;
    // Suffixes are appended to the text, not set with replace_extension, which would cut a stem
    // that contains a dot.
    for (const char* suffix : {".replay.txt", ".replay.previous.txt", ".srt", ".previous.srt", ".sound.txt"})
        out.push_back(options.outputDirectory / (stem + suffix));
    if (options.timing) out.push_back(options.outputDirectory / (stem + ".timing.jsonl"));
    return out;
}

void ReplayOutputs::checkWritable(const ReplayOptions& options) {
    // The folder, or the nearest folder above it that exists (it is made there later).
    fs::path folder = options.outputDirectory;
    std::error_code error;
    // Climbs until something exists or the root is reached. For "/data/notes.txt/out", where
    // notes.txt is a file, it stops at the file, and the test below refuses it.
    while (!fs::exists(folder, error) && folder.has_relative_path() && folder != folder.parent_path())
        folder = folder.parent_path();
    if (!fs::is_directory(folder, error))
        throw FileError("Cannot write the outputs in " + options.outputDirectory.string() + ": " + folder.string() +
                        " is not a folder");
    // Every output is written through a new file beside it, then renamed: one such file made and
    // removed tells whether the folder takes them.
    const fs::path probe = files::temporaryBeside(folder / "replay");
    // O_EXCL makes the call fail if the name is already taken, so the probe can neither empty nor
    // later remove a file that was there before.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw FileError("Cannot write the outputs in " + options.outputDirectory.string() + ": " +
                        std::error_code(errno, std::generic_category()).message());
    }
    ::close(fd);
    fs::remove(probe, error);
    for (const auto& file : options.files) {
        for (const auto& path : paths(file, options)) {
            // A file cannot be renamed over a folder, so without this test the conflict would show
            // only when the outputs are written, after the whole replay.
            if (fs::is_directory(path, error))
                throw FileError("Cannot write " + path.string() + ": a folder stands in its place");
        }
    }
}

ReplayOutputs::Written ReplayOutputs::write(const std::vector<ReplayLine>& lines, const fs::path& file,
                                            const ReplayOptions& options, double end) {
    const std::string stem = name(file, options);
    const fs::path log = options.outputDirectory / (stem + ".replay.txt");
    const fs::path srt = options.outputDirectory / (stem + ".srt");
    Written written{log, std::nullopt, std::nullopt, std::nullopt};
    std::error_code error;
    if (fs::exists(log, error)) {
        const fs::path previous = options.outputDirectory / (stem + ".replay.previous.txt");
        // Renamed over the older previous transcript in one step: it stays when the move fails.
        files::moveReplacing(log, previous);
        written.previous = previous;
    }
    // Must follow the move above, or the new transcript would be the one set aside as the
    // previous.
    files::writeAtomically(log, transcript(lines, file, options));

    std::vector<SubtitleFile::Line> captions;
    for (const auto& line : lines) {
        // A caption whose translation failed has no text to show, so it gets no subtitle, though
        // its line is still passed to the transcript.
        if (line.kind.type == ReplayLine::Kind::Type::caption && line.kind.translation)
            captions.push_back({line.start, line.end, *line.kind.translation});
    }
    const std::vector<SubtitleFile::Cue> cues = cuesWithin(captions, end);
    // The subtitles of the run before are kept as its transcript is, also when this run has none.
    if (fs::exists(srt, error)) {
        const fs::path previous = options.outputDirectory / (stem + ".previous.srt");
        files::moveReplacing(srt, previous);
        written.previousSrt = previous;
    }
    // Without cues no file is made and written.srt stays empty, which finish() reports on the
    // console.
    if (!cues.empty()) {
        files::writeAtomically(srt, SubtitleFile::srt(cues));
        written.srt = srt;
    }
    return written;
}

std::string ReplayOutputs::spread(std::vector<int> milliseconds) {
    if (milliseconds.empty()) return "none";
    std::sort(milliseconds.begin(), milliseconds.end());
    const std::size_t n = milliseconds.size();
    // Picks measured values and does not interpolate. With 10 values the median is index 5, the
    // upper of the two middle ones, and p90 is index 9, the largest. With one value both are index
    // 0, and 9 * n / 10 stays below n for any list that gets here.
    return "median " + std::to_string(milliseconds[n / 2]) + " ms, p90 " + std::to_string(milliseconds[9 * n / 10]) +
           " ms (" + std::to_string(n) + " lines)";
}

std::string ReplayOutputs::grouped(const std::vector<std::string>& notes, bool beforeColon) {
    std::map<std::string, int> groups;
    // A note without a colon counts whole, because substr accepts npos as its length. "empty: a",
    // "empty: b" and "long" give "2 empty, 1 long"; the map sorts the groups, so their order does
    // not depend on when they occurred.
    for (const auto& note : notes) ++groups[beforeColon ? note.substr(0, note.find(':')) : note];
    if (groups.empty()) return "none";
    std::string text;
    for (const auto& [group, count] : groups) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + group;
    }
    return text;
}

std::string ReplayOutputs::clampedTiming(const std::string& jsonLines, double end) {
    // The audio times of each kind of record; wall times and lengths are measurements, not times
    // in the audio.
    static const std::map<std::string, std::vector<std::string>> kAudioTimes{
        {"utterance", {"cut", "speechEnd"}},
        {"line", {"start", "end", "speechEnd"}},
    };
    std::string out;
    std::size_t at = 0;
    while (at < jsonLines.size()) {
        std::size_t next = jsonLines.find('\n', at);
        if (next == std::string::npos) next = jsonLines.size();
        const std::string line = jsonLines.substr(at, next - at);
        at = next + 1;
        // Parsing without exceptions marks a broken line as discarded. That is not an object, so
        // the line is copied through unchanged.
        auto record = nlohmann::json::parse(line, nullptr, false);
        bool changed = false;
        // A record is an object with a single key that names its kind, and the fields sit in the
        // object below it.
        if (record.is_object() && record.size() == 1) {
            auto kind = kAudioTimes.find(record.begin().key());
            auto& fields = record.begin().value();
            if (kind != kAudioTimes.end() && fields.is_object()) {
                for (const auto& key : kind->second) {
                    auto field = fields.find(key);
                    // With an end of 600, a line's "end" of 603.5 becomes 600 while its "start" of
                    // 598.2 stays.
                    if (field != fields.end() && field->is_number() && field->get<double>() > end) {
                        *field = end;
                        changed = true;
                    }
                }
            }
        }
        // Only a record that was changed is written anew, with sorted keys; the others keep their
        // exact text.
        out += changed ? writeJson(record, JsonWriteOptions{.sortKeys = true, .escapeSlash = false}) : line;
        if (next < jsonLines.size()) out += "\n";
    }
    return out;
}

// Inside single quotes a shell expands nothing, so only the quote itself needs care: it closes the
// string, adds an escaped quote and opens the string again. "it's" becomes 'it'\''s'.
std::string ReplayOutputs::shellQuoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

ReplayOutputs::Outcome ReplayOutputs::finish(const Finish& finish, const ReplayConsole& console) {
    const ReplayOptions& options = *finish.options;
    // Where the replayed audio ends in the file; no time of any output passes it.
    const double end = options.start + finish.duration;
    const auto lines = ReplayLine::lines(*finish.transcript, options.start, end);
    const Written written = write(lines, finish.file, options, end);
    const std::string stem = name(finish.file, options);

    std::string sound =
        "# " + finish.file.filename().string() + kDot + "Sound per minute of audio; the time is the minute's end\n";
    if (auto note = options.levelNote()) sound += "# " + *note + "\n";
    for (const auto& line : finish.soundLines) sound += line + "\n";
    const fs::path soundPath = options.outputDirectory / (stem + ".sound.txt");
    files::writeAtomically(soundPath, sound);

    // Asking for timing is not enough; a recorder must also have been handed over.
    if (options.timing && finish.recorder) {
        const fs::path timingPath = options.outputDirectory / (stem + ".timing.jsonl");
        // The first record lets a reader place the others: adding "offset" to their audio times
        // gives positions in the file.
        std::string timing =
            "{\"replay\":{\"began\":" + shortestDecimal(dates::secondsSinceReferenceDate(finish.began)) +
            ",\"offset\":" + shortestDecimal(options.start) + ",\"realtime\":" + (options.realtime ? "true" : "false") +
            "}}\n";
        // A recorder with no records writes only its closing line feed. Its audio times count from
        // the start of the replay.
        const std::string records = finish.recorder->jsonLines();
        if (records != "\n") timing += clampedTiming(records, finish.duration);
        files::writeAtomically(timingPath, timing);
        console.print("  " + timingPath.string());
    }

    // Taken after the files are written, so the replay time printed below includes that work.
    const double elapsed = std::chrono::duration<double>(finish.now() - finish.began).count();
    Outcome outcome;
    for (const auto& line : lines) {
        if (line.kind.type != ReplayLine::Kind::Type::caption) continue;
        ++outcome.captions;
        // Adds one when the translation is absent, so failed captions are also part of the caption
        // count.
        outcome.failed += !line.kind.translation;
    }
    const std::size_t captions = outcome.captions;
    const std::size_t others = lines.size() - captions;

    std::vector<std::string> retries;
    std::vector<std::string> fallbacks;
    long long translationMs = 0;
    // Retries, fallbacks and translation times come from the transcript's own entries, not from
    // the replay lines above; entries without a line or without details are passed over.
    for (const auto& entry : finish.transcript->entries()) {
        const auto* line = entry.line();
        if (!line || !line->detail) continue;
        translationMs += line->detail->milliseconds;
        retries.insert(retries.end(), line->detail->retries.begin(), line->detail->retries.end());
        if (line->detail->fallback) fallbacks.push_back(*line->detail->fallback);
    }

    console.print(finish.file.filename().string() + ": " + std::to_string(captions) + " captions, " +
                  std::to_string(others) + " other lines");
    // 600 seconds of audio replayed in 120 print as 5.0 times real time, and 90000 ms of
    // translation over 60 captions as 1.5 s per line. The lower bounds of 0.1 s and one caption
    // prevent a division by zero.
    console.print("  audio " + ReplayLine::timestamp(finish.duration) + ", replayed in " +
                  ReplayLine::timestamp(elapsed) + " (" +
                  text::format("%.1f", finish.duration / std::max(elapsed, 0.1)) + "\u00D7 real time), translation " +
                  text::format("%.1f", static_cast<double>(translationMs) / 1000.0 /
                                           static_cast<double>(std::max<std::size_t>(captions, 1))) +
                  " s per line");
    if (finish.failure) console.print("  " + *finish.failure);
    console.print("  recognition after a line ends: " + spread(finish.recognitionDelays));
    // Retry notes are grouped by the part before the colon, fallbacks by their full text.
    console.print("  retries: " + grouped(retries, true));
    console.print("  standard-engine fallbacks: " + grouped(fallbacks, false));
    console.print("  translations failed: " + (outcome.failed == 0 ? std::string("none")
                                                                   : std::to_string(outcome.failed) + " of " +
                                                                         std::to_string(captions) + " captions"));
    console.print("  " + written.log.string());
    console.print(written.srt ? "  " + written.srt->string() : std::string("  no captions: no SRT file written"));
    console.print("  " + soundPath.string());
    // Offered only when an earlier transcript was set aside. Both paths are quoted so that the
    // command can be pasted even when a name holds spaces.
    if (written.previous) {
        console.print("  compare: diff " + shellQuoted(written.previous->string()) + " " +
                      shellQuoted(written.log.string()));
    }
    if (finish.speakers) console.print("  " + *finish.speakers);
    return outcome;
}

}  // namespace cantavo
