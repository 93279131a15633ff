/*
 * Tells whether lyrics contain Korean, English or both. songLanguages() cuts the text into lines,
 * trims their blanks, passes over labels and lines that open with a parenthesis, and judges each
 * remaining line by its letters.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/CodePoints.h"
#include "worship/songs/PastedSong.h"
#include "worship/store/WorshipSongStore.h"

namespace cantavo {
namespace {

std::string_view trimmedBlanks(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// The lines between every kind of line break, empty ones dropped.
std::vector<std::string_view> linesOf(std::string_view text) {
    // The lines are views into the caller's text, so they must not outlive it.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    const auto cut = [&](std::size_t end, std::size_t next) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = next;
        at = next;
    };
    while (at < text.size()) {
        // Plain char may be signed, and then a byte such as 0xC2 would be negative and never match
        // the comparisons below.
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\n' || c == '\v' || c == '\f') {
            cut(at, at + 1);
        } else if (c == '\r') {
            // CR followed by LF is one break, so both bytes are stepped over.
            cut(at, at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1);
        } else if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
            cut(at, at + 2);  // NEL
        } else if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
            cut(at, at + 3);  // U+2028, U+2029
        } else {
            ++at;
        }
    }
    // Adds the last line when no break follows it.
    cut(text.size(), text.size());
    return lines;
}

}  // namespace

SongLanguages songLanguages(std::string_view text) {
    SongLanguages found;
    for (std::string_view raw : linesOf(text)) {
        const std::string_view line = trimmedBlanks(raw);
        if (line.empty() || line.front() == '(') continue;
        if (PastedSong::labelled(line)) continue;
        bool hangul = false;
        codepoints::forEach(line, [&](UChar32 scalar, std::size_t, std::size_t) {
            if (codepoints::isHangulSyllable(scalar)) hangul = true;
        });
        // One Hangul syllable makes the whole line Korean: a Korean line with an English word in
        // it does not count as English. A line with neither, such as one of digits, sets nothing.
        if (hangul) {
            found.korean = true;
        } else if (std::any_of(line.begin(), line.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                   })) {
            found.english = true;
        }
        // Once both are found, no later line can change the answer.
        if (found.korean && found.english) break;
    }
    return found;
}

}  // namespace cantavo
