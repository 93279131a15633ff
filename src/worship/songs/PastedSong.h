#pragma once
// The reader of lyric text as people type and paste it: section labels on their own lines
// ("Verse 1", "Chorus", "후렴", "1절") or numbered verses ("1. ...") and refrain marks
// ("(후렴) ..."), each Korean line usually followed by its English line, and an order text
// ("V1 C V2 C B C x2"). Every song of the library becomes a WorshipSong through song().
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "worship/songs/SongText.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo::PastedSong {

// A section start found inside a lyric line: a numbered verse or a refrain mark.
struct Mark {
    std::int64_t line = 0;
    // "Verse <number>" or "Chorus".
    std::string name{};
    // The line's text after the mark.
    std::string rest{};
    bool operator==(const Mark&) const = default;
};

struct Reading {
    struct Part {
        std::string name{};
        // Absent for a part opened by a mark or by the lines before any label.
        std::optional<std::int64_t> labelLine{};
        // Trimmed texts (for a marked line, the text after the mark) with their line indices.
        std::vector<NumberedLine> lines{};
        // True only for the "Verse 1" opened by unlabelled lines before any label or mark.
        bool preamble = false;
        // How often the part is sung where it stands (its label's repeat count).
        std::int64_t times = 1;
        bool operator==(const Part&) const = default;
    };
    std::vector<Part> parts{};
    // The sung order worked out from inline marks; present exactly when the text has them.
    std::optional<std::vector<std::string>> order{};
    bool operator==(const Reading&) const = default;
};

struct Label {
    std::string name{};
    std::int64_t times = 1;
    // A note in parentheses followed the label ("Verse 2 (Korean)").
    bool annotated = false;
    bool operator==(const Label&) const = default;
};

struct Parsed {
    std::vector<WorshipSection> sections{};
    std::optional<std::vector<std::string>> order{};
    bool operator==(const Parsed&) const = default;
};

// The whole song; the title is kept as given.
WorshipSong song(const std::string& title, std::string_view lyrics, std::string_view order);
// The sections of a lyric text and the order it implies.
Parsed parsed(std::string_view lyrics);
// The lines split into labelled or marked parts. `notes`: lines wholly in parentheses are kept as
// lines of their part (and those before the first part go to its front) instead of dropped.
Reading read(const std::vector<std::string>& lines, bool notes);
// The section names an order text lists, repeats written out.
std::vector<std::string> order(std::string_view text);
// V1 C V2 C ... Vn C for verses and one chorus written once each; the names unchanged otherwise.
std::vector<std::string> hymnOrder(const std::vector<std::string>& names);
// Whether the line is a section label: its canonical name, repeat count and whether a note
// followed it.
std::optional<Label> labelled(std::string_view line);
// The canonical name of a bare label ("v2" -> "Verse 2", "후렴" -> "Chorus").
std::optional<std::string> plainLabel(std::string_view line);
// The canonical name of a label followed by a note in parentheses.
std::optional<std::string> noted(std::string_view line);
// The numbered-verse and refrain marks of lines that use no labels, by line.
std::vector<Mark> marks(const std::vector<std::string>& lines);
// Line index -> the name of the section that starts there.
std::map<std::int64_t, std::string> sectionStarts(const std::vector<std::string>& lines,
                                                  const std::vector<Mark>& marks);
// The note to the user about order labels that name no section; nothing when there are none.
std::optional<std::string> missingNote(const std::vector<std::string>& unmatched);

}  // namespace cantavo::PastedSong
