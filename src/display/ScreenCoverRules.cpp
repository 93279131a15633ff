/*
 * Words the session log's status line from plain rectangles and entries, and decides about Ctrl+W
 * in two steps: whether the key press is that shortcut, and whether the covered window is the one
 * to close.
 */
#include "display/ScreenCoverRules.h"

#include <cstdint>

#include "core/Text.h"

namespace cantavo {
namespace {

// The cast drops the fraction, so 1919.9 reads "1919" and -0.5 reads "0".
std::string whole(double value) { return std::to_string(static_cast<std::int64_t>(value)); }

}  // namespace

std::string describe(const DisplayRect& rect) {
    return whole(rect.x) + "," + whole(rect.y) + " " + whole(rect.width) + "\u00D7" + whole(rect.height);
}

std::string coverStatus(std::size_t screenCount, const std::string& projectorChoice,
                        const std::vector<CoverEntry>& entries) {
    std::string line = "Displays: " + std::to_string(screenCount) + "; projector display: " + projectorChoice + "; ";
    if (entries.empty()) return line + "projector and overlay closed";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i > 0) line += "; ";
        line += e.title + (e.covering ? " full screen " : " in a window, not full screen ") + describe(e.frame) +
                " on " + (e.screen ? e.screen->first + " " + describe(e.screen->second) : "no display");
    }
    return line;
}

bool isCommandW(bool onlyControl, std::string_view characters, std::string_view charactersIgnoringModifiers) {
    if (!onlyControl) return false;
    // With Ctrl held the typed text can be a control character, so the text without modifiers is
    // tried too; lowercasing lets "W" count.
    return text::lowercased(characters) == "w" || text::lowercased(charactersIgnoringModifiers) == "w";
}

bool commandWClosesCovered(const CommandWSituation& s) {
    // Comes first because without a focused window there is nothing to pass the shortcut on to,
    // wherever the pointer is.
    if (!s.hasKeyWindow) return true;
    return s.coveredIsKey || s.pointerInside || s.keyOnSameDisplay;
}

}  // namespace cantavo
