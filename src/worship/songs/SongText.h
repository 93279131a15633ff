#pragma once
// A song text: one text per song, section label lines and lyric lines in Korean and English, one
// per line. Inside a lyric line an author may force a line break (U+2028): the line stays one line
// for reading, singing and following, and is drawn cut there. These are the pieces every reader of
// song text shares; the edits of the song editors are in SongTextEditing.h.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

// A lyric line with the index of the song-text line it came from; copies made from the line (a
// repeat written out) keep the index, so every slide knows which lines of the text it shows.
struct NumberedLine {
    std::string text{};
    std::int64_t i = 0;
    bool operator==(const NumberedLine&) const = default;
};

namespace SongText {

// The forced line break.
inline constexpr std::string_view kForcedBreak = "\u2028";

// Line index -> the line as typed, for every line holding a forced break inside.
using Breaks = std::map<std::int64_t, std::string>;

// Whether the scalar ends a line when lyrics are read: U+000A to U+000D, U+0085 and U+2029; never
// U+2028, so forced breaks stay inside their lines.
bool isLineEnd(char32_t c);
// The text cut at every line end (each one cuts, so CR LF leaves an empty line between).
std::vector<std::string> linesAtLineEnds(std::string_view text);
// The lines of a song text as the editors number them: CR LF and then a lone CR become line feeds,
// and the text is cut at line feeds.
std::vector<std::string> lines(std::string_view text);
// The lines joined back with line feeds.
std::string joined(const std::vector<std::string>& lines);
// The text with every forced break read as a space.
std::string withBreaksAsSpaces(std::string_view text);

// The break map of the lines: index -> the line trimmed of spaces, tabs and forced breaks at both
// ends, for every line that still holds a forced break after that.
Breaks breaks(const std::vector<std::string>& lines);
// The line as read with its forced breaks back, from the typed line of the break map; the line
// itself when it changed since (its breaks are lost then).
std::string broken(const std::string& text, const std::optional<std::string>& typed);
// The pieces of a typed line between its forced breaks (trimmed, empty ones dropped), when there
// are at least two.
std::optional<std::vector<std::string>> brokenLines(std::string_view text);

}  // namespace SongText
}  // namespace cantavo
