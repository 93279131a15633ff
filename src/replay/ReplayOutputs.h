#pragma once
// The files a replayed recording leaves and the summary printed for it. Every name comes from the
// input file's name and the caption language only, and every line carries its time in the file,
// so that two runs of one file can be compared line by line.
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Time.h"
#include "replay/ReplayLine.h"

namespace cantavo {

class CaptionTiming;
class Transcript;
struct ReplayConsole;
struct ReplayOptions;

struct ReplayOutputs {
    struct Written {
        std::filesystem::path log;  // the transcript
        // None when no caption was translated: an empty SRT is no subtitle file, and none is written.
        std::optional<std::filesystem::path> srt;
        std::optional<std::filesystem::path> previous;     // the transcript of the run before, kept
        std::optional<std::filesystem::path> previousSrt;  // the SRT of the run before, kept
    };

    // What became of one file's captions, for the run's exit status.
    struct Outcome {
        std::size_t captions = 0;
        std::size_t failed = 0;  // captions whose translation failed
        bool operator==(const Outcome&) const = default;
    };

    // What the replay of one file hands to the finish step.
    struct Finish {
        std::filesystem::path file;
        const ReplayOptions* options = nullptr;
        const Transcript* transcript = nullptr;
        std::vector<int> recognitionDelays;  // whole milliseconds
        std::vector<std::string> soundLines;
        Date began;           // the start instant
        double duration = 0;  // seconds of audio replayed: the range, or less when reading stopped early
        std::shared_ptr<CaptionTiming> recorder;
        std::optional<std::string> speakers;  // the speaker judge's summary, when the run has one
        std::function<Date()> now;            // the wall clock
        // Why reading stopped before the end of the range; the lines heard before it are written.
        std::optional<std::string> failure;
    };

    // "<base name> <target code>": the stem every output of the file shares.
    static std::string name(const std::filesystem::path& file, const ReplayOptions& options);
    // The transcript text: its header and one line per replay line.
    static std::string transcript(const std::vector<ReplayLine>& lines, const std::filesystem::path& file,
                                  const ReplayOptions& options);
    // The paths of the file's outputs, as write() and finish() name them.
    static std::vector<std::filesystem::path> paths(const std::filesystem::path& file, const ReplayOptions& options);
    // Throws FileError, before anything is replayed, when an output of one of the options' files
    // could not be written: the output folder (or the folder it would be made in) takes no new
    // file, or a folder stands where an output goes. Makes nothing.
    static void checkWritable(const ReplayOptions& options);
    // Keeps the previous transcript and SRT under their own names, then writes the transcript and,
    // when a caption was translated, the SRT file, with no cue past `end` (the file time where the
    // replayed audio ends). Throws FileError; files written before the failure stay.
    static Written write(const std::vector<ReplayLine>& lines, const std::filesystem::path& file,
                         const ReplayOptions& options, double end = std::numeric_limits<double>::infinity());
    // "median 300 ms, p90 400 ms (4 lines)"; "none" for no values.
    static std::string spread(std::vector<int> milliseconds);
    // "2 a, 1 b": notes grouped by their text before the first ":", counted, in text order; "none".
    static std::string grouped(const std::vector<std::string>& notes, bool beforeColon);
    // The timing records with every audio time past `end` (seconds since the start of the replay)
    // brought back to it; records that are not the recorder's are left as they are.
    static std::string clampedTiming(const std::string& jsonLines, double end);
    // A path as one word of a POSIX shell command: in single quotes, each ' written '\''.
    static std::string shellQuoted(const std::string& path);
    // Writes the transcript, SRT, sound and (with timing) timing files, then prints the summary on
    // the standard output stream. Throws FileError at the first file that cannot be written.
    static Outcome finish(const Finish& finish, const ReplayConsole& console);
};

}  // namespace cantavo
