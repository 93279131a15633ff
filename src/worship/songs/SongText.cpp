/*
 * Cuts song text into lines, joins them again and carries forced breaks (U+2028) through reading.
 * One cut honours every line end a reader knows; the other, at CR and LF alone, gives the editors'
 * line numbers. breaks records typed lines by index, broken puts their breaks back into a line as
 * read, and brokenLines cuts such a line into its pieces. The functions share no state.
 */
#include "worship/songs/SongText.h"

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/songs/LyricPatterns.h"

namespace cantavo::SongText {
namespace {

// Spaces, tabs and forced breaks.
bool isBlankOrBreak(UChar32 c) { return c == 0x2028 || u_isblank(c); }

}  // namespace

bool isLineEnd(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2029; }

std::vector<std::string> linesAtLineEnds(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (!isLineEnd(static_cast<char32_t>(c))) return;
        out.emplace_back(text.substr(start, from - start));
        start = to;
    });
    out.emplace_back(text.substr(start));
    return out;
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = text.find_first_of("\r\n"); i != std::string_view::npos;
         i = text.find_first_of("\r\n", start)) {
        out.emplace_back(text.substr(start, i - start));
        // CR LF counts as one cut here, so "a", CR LF, "b" gives two lines where linesAtLineEnds
        // gives three.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The rest is added even when empty, so a text ending in a line feed keeps an empty last line
    // and joined gives that line feed back.
    out.emplace_back(text.substr(start));
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string withBreaksAsSpaces(std::string_view text) { return lyricpatterns::replacedText(text, kForcedBreak, " "); }

Breaks breaks(const std::vector<std::string>& lines) {
    Breaks out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(kForcedBreak) == std::string::npos) continue;
        const std::string_view t = codepoints::trimmedWhere(lines[i], isBlankOrBreak);
        // A line with breaks only at its ends has none left after the trim and gets no entry.
        if (t.find(kForcedBreak) != std::string_view::npos) out.emplace(static_cast<std::int64_t>(i), std::string(t));
    }
    return out;
}

std::string broken(const std::string& text, const std::optional<std::string>& typed) {
    if (!typed) return text;
    const std::string flat = withBreaksAsSpaces(*typed);
    if (flat == text) return *typed;
    if (flat.ends_with(text)) {
        // The reader cut something off the front of the line (a verse number): the typed line's
        // tail of as many characters still holds the breaks of what is left.
        const auto characters = text::graphemes(*typed);
        const std::size_t count = text::graphemeCount(text);
        if (count <= characters.size()) {
            std::string tail;
            if (count > 0) {
                // The piece is a view into typed, so the pointer difference is the tail's byte
                // offset. For typed "1 A⏎B" and text "A B", five characters less three start the
                // tail at "A".
                const std::string_view first = characters[characters.size() - count];
                tail = typed->substr(static_cast<std::size_t>(first.data() - typed->data()));
            }
            // Equal character counts do not prove equal text, so the tail must also read the same
            // as the line.
            if (withBreaksAsSpaces(tail) == text) return tail;
        }
    }
    return text;
}

std::optional<std::vector<std::string>> brokenLines(std::string_view text) {
    if (text.find(kForcedBreak) == std::string_view::npos) return std::nullopt;
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(kForcedBreak, at);
        // After the last break found is npos, and substr cuts the oversized count to the rest of
        // the text.
        const std::string piece = text::trimmedBlanks(text.substr(at, found - at));
        if (!piece.empty()) pieces.push_back(piece);
        if (found == std::string_view::npos) break;
        at = found + kForcedBreak.size();
    }
    if (pieces.size() < 2) return std::nullopt;
    return pieces;
}

}  // namespace cantavo::SongText
