#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/Transcript.h"

namespace cantavo {

// The live transcript as the caption columns show it: one row per entry, filtered by the
// operator's search; the time text; the text the copy commands put on the clipboard.
struct CaptionRows {
    // What the caption cell of a row shows.
    struct Caption {
        enum class Kind { done, interpreter, pending, failed, untranslated };
        Kind kind = Kind::pending;
        std::string text;  // for `done` and `interpreter`
        bool operator==(const Caption&) const = default;
    };

    struct Row {
        // The line's UUID text; "interpreter-<position>" for an interpreter entry (its position
        // among all entries, from 0). Stable from one redraw to the next.
        std::string id;
        std::optional<std::string> source;  // the spoken text; absent for an interpreter entry
        Caption caption;
        double time = 0;  // the caller's mapping of the line's start, or of the interpreter's end
        bool operator==(const Row&) const = default;
    };

    using TimeMap = std::function<double(double)>;

    // The rows of the entries, in transcript order; with a query (trimmed of white space), only
    // those whose spoken text, caption or interpreter words contain it, letter case ignored.
    static std::vector<Row> make(const std::vector<Transcript::Entry>& entries, const TimeMap& time,
                                 const std::string& query);
    // The row of one entry at its position among all entries, unfiltered: what a view redraws
    // when that entry alone changed.
    static Row row(const Transcript::Entry& entry, std::size_t position, const TimeMap& time);
    // For each row its time, its spoken text and its caption ("Interpreter: " before interpreter
    // words), one per line; rows separated by an empty line; no line break at the end.
    static std::string text(const std::vector<Row>& rows);
    // "HH:MM:SS" of whole seconds; negative seconds show as 00:00:00; hours widen past 99.
    static std::string clock(double seconds);
};

}  // namespace cantavo
