#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cantavo::InterpreterSplit {

// One run of a recognised line in one language.
struct Piece {
    enum class Language { korean, english };
    Language language = Language::korean;
    std::string text;
    bool operator==(const Piece&) const = default;
};

// Cuts a line that may hold both the preacher's and the interpreter's words into Korean and
// English pieces by script, in order; neighbouring pieces never share a language. Short English
// inside Korean speech (a name, an amen, a book title) stays in the Korean piece: an English run
// counts as English from 2 words at the start of a line and from 3 words later. Runs of white
// space become single spaces. An empty or all-white-space line gives no piece; a line without
// Hangul is one English piece.
std::vector<Piece> split(std::string_view text);

// True when a short Korean line is not worth translating on its own: at most 5 content scalars,
// not one of the short stock sentences (thanks, amen, agreement, apology ...), not a polite
// request and not opened by a sentence opener ("저는", "여러분" ...).
bool isTooShortToTranslate(std::string_view text);

}  // namespace cantavo::InterpreterSplit
