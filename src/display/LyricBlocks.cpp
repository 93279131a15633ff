/*
 * Builds the text blocks for the lyric displays from the plan's expanded lines. shownPairs()
 * checks the position against the plan and makes one block per pair, and slideBlocks() takes such
 * blocks apart and regroups their lines by language. Nothing is kept between calls.
 */
#include "display/LyricBlocks.h"

#include "core/CodePoints.h"

namespace cantavo {
namespace {

void appendPart(std::vector<std::string>& block, const std::optional<std::string>& text,
                const std::optional<std::vector<std::string>>& lines) {
    // The text decides whether the part appears at all: without it, its explicit lines are dropped
    // too.
    if (!text) return;
    if (lines) {
        block.insert(block.end(), lines->begin(), lines->end());
    } else {
        block.push_back(*text);
    }
}

std::vector<std::string> blockOf(const LyricPairLines& pair) {
    std::vector<std::string> block;
    appendPart(block, pair.korean, pair.koreanLines);
    appendPart(block, pair.english, pair.englishLines);
    return block;
}

}  // namespace

std::vector<std::vector<std::string>> shownPairs(bool isOn, const std::optional<LyricPosition>& shown,
                                                 const std::optional<std::vector<std::vector<LyricPairLines>>>& songs,
                                                 LyricLayout layout) {
    if (!isOn || !shown || !songs) return {};
    if (shown->song < 0 || static_cast<std::size_t>(shown->song) >= songs->size()) return {};
    const auto& lines = (*songs)[static_cast<std::size_t>(shown->song)];
    if (shown->line < 0 || static_cast<std::size_t>(shown->line) >= lines.size()) return {};
    const auto at = static_cast<std::size_t>(shown->line);
    std::vector<std::vector<std::string>> blocks{blockOf(lines[at])};
    // On a song's last line two pairs give a single block; the following song is not looked at.
    if (layout == LyricLayout::twoPairs && at + 1 < lines.size()) blocks.push_back(blockOf(lines[at + 1]));
    return blocks;
}

bool isKoreanLine(std::string_view text) {
    bool korean = false;
    codepoints::forEach(text, [&korean](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) korean = true;
    });
    return korean;
}

std::vector<std::vector<std::string>> slideBlocks(const std::vector<std::vector<std::string>>& pairs) {
    std::vector<std::string> other;
    std::vector<std::string> korean;
    for (const auto& block : pairs) {
        // The line itself is tested, not the field it came from, so a line mixing both scripts
        // goes whole to the Korean block, and a romanised line from the Korean text goes to the
        // other. Pairs {K1, E1} and {K2, E2} become {E1, E2} and {K1, K2}.
        for (const auto& line : block) (isKoreanLine(line) ? korean : other).push_back(line);
    }
    std::vector<std::vector<std::string>> out;
    if (!other.empty()) out.push_back(std::move(other));
    if (!korean.empty()) out.push_back(std::move(korean));
    return out;
}

}  // namespace cantavo
