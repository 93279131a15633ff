#pragma once
// What the song tools share about check notes, the lines above lyric lines that name doubtful words
// ("(check the next line: teh, grase, another copy has grace)"), and about their lists of items
// (internal to the folder).
#include <string>
#include <string_view>
#include <vector>

namespace cantavo::checknotes {

// How every check note begins, and how one with items begins.
inline constexpr std::string_view kStart = "(check the next line";
inline constexpr std::string_view kStartOfItems = "(check the next line: ";

// Whether a trimmed line is a check note, with or without items.
inline bool isNote(std::string_view trimmed) { return trimmed.starts_with(kStart) && trimmed.ends_with(')'); }

// The text cut at every separator (a text without one is one piece).
inline std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(separator, at);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(at));
            return pieces;
        }
        pieces.emplace_back(text.substr(at, found - at));
        at = found + separator.size();
    }
}

inline std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace cantavo::checknotes
