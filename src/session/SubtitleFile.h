#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"

namespace cantavo {

// SRT subtitle files from caption lines: each line timed for reading, broken into cues of at most
// two display lines of a width that depends on its script, its time shared among its cues by
// their length. Lengths count characters as readers do (grapheme clusters). Pure functions.
//
// Whatever the lines' times and texts, cues never go back in time, each shows for 0.1 s at least,
// and a caption's text cannot shape the file: its line breaks become spaces and its arrows are
// written "->".
//
// The cue numbers of a document are the 1-based positions in cues(); cueGroups() gives the same
// cues grouped by line, so that other files can name the cues of each line.
struct SubtitleFile {
    // One caption line as the caller gives it; seconds on the caller's clock.
    struct Line {
        double start = 0;
        double end = 0;
        std::string text;
        bool operator==(const Line&) const = default;
    };
    // One SRT cue: one display line, or two joined by a line feed.
    struct Cue {
        double start = 0;
        double end = 0;
        std::string text;
        bool operator==(const Cue&) const = default;
    };

    static constexpr int kWideScriptWidth = 20;  // Hangul, kana, CJK ideographs
    static constexpr int kWidth = 42;

    // The groups of cueGroups() one after the other.
    static std::vector<Cue> cues(const std::vector<Line>& lines);
    // One list of cues per line, in order; empty for a line whose text is blank.
    static std::vector<std::vector<Cue>> cueGroups(const std::vector<Line>& lines);
    // 20 when the text holds a Hangul syllable, a kana or a CJK unified ideograph, else 42.
    static int lineWidth(std::string_view text);
    // The text as cue texts of one or two display lines, each at most `width` characters.
    static std::vector<std::string> split(std::string_view text, int width);
    // "HH:MM:SS,mmm"; negative seconds count as 0; hours widen past 99.
    static std::string timestamp(double seconds);
    // The SRT document: numbered blocks separated by one empty line, LF line ends.
    static std::string srt(const std::vector<Cue>& cues);
    // "yyyy-MM-dd HHmm <source> <language>.srt" in the local time zone; the label is used as given.
    static std::string fileName(Date date, std::string_view source, std::string_view language);
};

}  // namespace cantavo
