#pragma once
// The lyric blocks the displays draw in worship mode: one block of text lines per lyric pair on
// screen (Korean lines before English), and the full slide's regrouping of them by language.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

// What the blocks need of one lyric pair: its Korean and English texts and their explicit line
// breaks for the projector.
struct LyricPairLines {
    std::optional<std::string> korean;
    std::optional<std::string> english;
    std::optional<std::vector<std::string>> koreanLines;
    std::optional<std::vector<std::string>> englishLines;
};

// The place on screen: the song's index in the plan and the line's index in that song's expanded
// lines.
struct LyricPosition {
    int song = 0;
    int line = 0;
};

// One lyric pair on screen, or that pair and the next.
enum class LyricLayout { pair, twoPairs };

// The blocks on screen: none while worship mode is off, nothing is shown or there is no plan, or
// the position lies outside the plan; else the pair at the position and, with two pairs, the next
// line's pair when the song has one. `songs` holds each planned song's expanded lines.
std::vector<std::vector<std::string>> shownPairs(bool isOn, const std::optional<LyricPosition>& shown,
                                                 const std::optional<std::vector<std::vector<LyricPairLines>>>& songs,
                                                 LyricLayout layout);

// A line is Korean when it holds a Hangul syllable (U+AC00 to U+D7A3).
bool isKoreanLine(std::string_view text);

// The full slide's blocks: every line that is not Korean, in order, then every Korean line; an
// empty block is left out.
std::vector<std::vector<std::string>> slideBlocks(const std::vector<std::vector<std::string>>& pairs);

}  // namespace cantavo
