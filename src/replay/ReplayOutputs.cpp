#include "replay/ReplayOutputs.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "core/Dates.h"
#include "core/Files.h"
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

std::string tier(const ReplayOptions& options) {
    if (options.useMADLAD) return "T1";
    return options.useHighPerformance ? "T3" : "T2";
}

// The shortest text that reads back as the same double, a whole number with one fractional zero.
std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string ReplayOutputs::name(const fs::path& file, const ReplayOptions& options) {
    return file.stem().string() + " " + std::string(rawValue(options.target));
}

std::string ReplayOutputs::transcript(const std::vector<ReplayLine>& lines, const fs::path& file,
                                      const ReplayOptions& options) {
    std::string text = "# " + file.filename().string() + kDot + "from " + std::string(rawValue(options.source)) +
                       " to " + std::string(rawValue(options.target)) + kDot + tier(options) + "\n";
    if (options.t3Model) {
        text += "# T3 model: " + options.t3Model->name;
        if (!options.t3Model->checked()) text += " (local folder, not checked against the checksum table)";
        text += "\n";
    }
    if (auto note = options.levelNote()) text += "# " + *note + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\n";
        text += lines[i].logLine();
    }
    return text + "\n";
}

ReplayOutputs::Written ReplayOutputs::write(const std::vector<ReplayLine>& lines, const fs::path& file,
                                            const ReplayOptions& options) {
    const std::string stem = name(file, options);
    Written written{options.outputDirectory / (stem + ".replay.txt"), options.outputDirectory / (stem + ".srt"),
                    std::nullopt};
    std::error_code error;
    if (fs::exists(written.log, error)) {
        const fs::path previous = options.outputDirectory / (stem + ".replay.previous.txt");
        // Renamed over the older previous transcript in one step: it stays when the move fails.
        files::moveReplacing(written.log, previous);
        written.previous = previous;
    }
    files::writeAtomically(written.log, transcript(lines, file, options));

    std::vector<SubtitleFile::Line> captions;
    for (const auto& line : lines) {
        if (line.kind.type == ReplayLine::Kind::Type::caption && line.kind.translation)
            captions.push_back({line.start, line.end, *line.kind.translation});
    }
    files::writeAtomically(written.srt, SubtitleFile::srt(SubtitleFile::cues(captions)));
    return written;
}

std::string ReplayOutputs::spread(std::vector<int> milliseconds) {
    if (milliseconds.empty()) return "none";
    std::sort(milliseconds.begin(), milliseconds.end());
    const std::size_t n = milliseconds.size();
    return "median " + std::to_string(milliseconds[n / 2]) + " ms, p90 " + std::to_string(milliseconds[9 * n / 10]) +
           " ms (" + std::to_string(n) + " lines)";
}

std::string ReplayOutputs::grouped(const std::vector<std::string>& notes, bool beforeColon) {
    std::map<std::string, int> groups;
    for (const auto& note : notes) ++groups[beforeColon ? note.substr(0, note.find(':')) : note];
    if (groups.empty()) return "none";
    std::string text;
    for (const auto& [group, count] : groups) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + group;
    }
    return text;
}

void ReplayOutputs::finish(const Finish& finish, const ReplayConsole& console) {
    const ReplayOptions& options = *finish.options;
    const auto lines = ReplayLine::lines(*finish.transcript, options.start);
    const Written written = write(lines, finish.file, options);
    const std::string stem = name(finish.file, options);

    std::string sound =
        "# " + finish.file.filename().string() + kDot + "Sound per minute of audio; the time is the minute's end\n";
    if (auto note = options.levelNote()) sound += "# " + *note + "\n";
    for (const auto& line : finish.soundLines) sound += line + "\n";
    const fs::path soundPath = options.outputDirectory / (stem + ".sound.txt");
    files::writeAtomically(soundPath, sound);

    if (options.timing && finish.recorder) {
        const fs::path timingPath = options.outputDirectory / (stem + ".timing.jsonl");
        std::string timing =
            "{\"replay\":{\"began\":" + shortestDecimal(dates::secondsSinceReferenceDate(finish.began)) +
            ",\"offset\":" + shortestDecimal(options.start) + ",\"realtime\":" + (options.realtime ? "true" : "false") +
            "}}\n";
        // A recorder with no records writes only its closing line feed.
        const std::string records = finish.recorder->jsonLines();
        if (records != "\n") timing += records;
        files::writeAtomically(timingPath, timing);
        console.print("  " + timingPath.string());
    }

    const double elapsed = std::chrono::duration<double>(finish.now() - finish.began).count();
    std::size_t captions = 0;
    for (const auto& line : lines) captions += line.kind.type == ReplayLine::Kind::Type::caption;
    const std::size_t others = lines.size() - captions;

    std::vector<std::string> retries;
    std::vector<std::string> fallbacks;
    long long translationMs = 0;
    for (const auto& entry : finish.transcript->entries()) {
        const auto* line = entry.line();
        if (!line || !line->detail) continue;
        translationMs += line->detail->milliseconds;
        retries.insert(retries.end(), line->detail->retries.begin(), line->detail->retries.end());
        if (line->detail->fallback) fallbacks.push_back(*line->detail->fallback);
    }

    console.print(finish.file.filename().string() + ": " + std::to_string(captions) + " captions, " +
                  std::to_string(others) + " other lines");
    console.print("  audio " + ReplayLine::timestamp(finish.duration) + ", replayed in " +
                  ReplayLine::timestamp(elapsed) + " (" +
                  text::format("%.1f", finish.duration / std::max(elapsed, 0.1)) + "\u00D7 real time), translation " +
                  text::format("%.1f", static_cast<double>(translationMs) / 1000.0 /
                                           static_cast<double>(std::max<std::size_t>(captions, 1))) +
                  " s per line");
    console.print("  recognition after a line ends: " + spread(finish.recognitionDelays));
    console.print("  retries: " + grouped(retries, true));
    console.print("  standard-engine fallbacks: " + grouped(fallbacks, false));
    console.print("  " + written.log.string());
    console.print("  " + written.srt.string());
    console.print("  " + soundPath.string());
    if (written.previous)
        console.print("  compare: diff \"" + written.previous->string() + "\" \"" + written.log.string() + "\"");
    if (finish.speakers) console.print("  " + *finish.speakers);
}

}  // namespace cantavo
