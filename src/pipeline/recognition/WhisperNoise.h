#pragma once
#include <string>
#include <string_view>

namespace cantavo {
class Regex;
}

namespace cantavo::WhisperNoise {

// Removes what Whisper writes that no one said: subtitle credits ("Reviewer: <Name>"), sound
// descriptions between asterisks, the Portuguese video closing wherever they occur, and, when it is
// the whole line, the Korean or English thanks for watching, the Korean request to subscribe and a
// broadcaster's news sign-off. The text itself when nothing was removed; otherwise runs of white
// space become one space and spaces and tabs at either end go.
std::string strip(std::string_view text);

// A whole line made of stock phrases only (thanks, see you in the next video, we'll be right back,
// please subscribe), each followed by spaces or . , ! ~ - (not by a question mark).
const Regex& stockPhrase();

}  // namespace cantavo::WhisperNoise
