#pragma once
// The cross-check items of a check note: "(check the next line: teh, another copy has the)" names
// a word of the line below and what other copies of the song have in its place. A note's other
// items are words the word check could not read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo::SongCrossCheck {

// The note's cross items in order, each "<word>, another copy has <text>" or "<word>, <n> other
// copies have <text>"; empty when it has none.
std::vector<std::string> crossItems(std::string_view note);
// The note without its cross items: the note itself when it speaks of the whole song or holds
// none; "(check the next line: " + the other items + ")" when some remain; none when nothing does.
std::optional<std::string> withoutCross(std::string_view note);

}  // namespace cantavo::SongCrossCheck
