#pragma once
// The files a replayed recording leaves and the summary printed for it. Every name comes from the
// input file's name and the caption language only, and every line carries its time in the file,
// so that two runs of one file can be compared line by line.
#include <filesystem>
#include <functional>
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
        std::filesystem::path srt;
        std::optional<std::filesystem::path> previous;  // the transcript of the run before, kept
    };

    // What the replay of one file hands to the finish step.
    struct Finish {
        std::filesystem::path file;
        const ReplayOptions* options = nullptr;
        const Transcript* transcript = nullptr;
        std::vector<int> recognitionDelays;  // whole milliseconds
        std::vector<std::string> soundLines;
        Date began;           // the start instant
        double duration = 0;  // seconds of the replayed range
        std::shared_ptr<CaptionTiming> recorder;
        std::optional<std::string> speakers;  // the speaker judge's summary, when the run has one
        std::function<Date()> now;            // the wall clock
    };

    // "<base name> <target code>": the stem every output of the file shares.
    static std::string name(const std::filesystem::path& file, const ReplayOptions& options);
    // The transcript text: its header and one line per replay line.
    static std::string transcript(const std::vector<ReplayLine>& lines, const std::filesystem::path& file,
                                  const ReplayOptions& options);
    // Keeps the previous transcript under its own name, then writes the transcript and the SRT
    // file. Throws FileError; files written before the failure stay.
    static Written write(const std::vector<ReplayLine>& lines, const std::filesystem::path& file,
                         const ReplayOptions& options);
    // "median 300 ms, p90 400 ms (4 lines)"; "none" for no values.
    static std::string spread(std::vector<int> milliseconds);
    // "2 a, 1 b": notes grouped by their text before the first ":", counted, in text order; "none".
    static std::string grouped(const std::vector<std::string>& notes, bool beforeColon);
    // Writes the transcript, SRT, sound and (with timing) timing files, then prints the summary on
    // the standard output stream. Throws FileError at the first file that cannot be written.
    static void finish(const Finish& finish, const ReplayConsole& console);
};

}  // namespace cantavo
