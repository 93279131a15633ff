#pragma once
// The rules of covering a display that need no window system: the window levels, the wording of
// rectangles and of the status line for the session log, and when Ctrl+W closes a covered window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

// How high a window stands. The window layer maps them onto its own means (stay-on-top hints);
// the numbers only order them and appear in the log.
namespace windowLevel {
inline constexpr int kNormal = 0;
inline constexpr int kFloating = 3;
// Above every other window of the desktop: the level of a window that covers a display.
inline constexpr int kCover = 1000;
}  // namespace windowLevel

struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const DisplayRect&) const = default;
};

// "<x>,<y> <width>×<height>", each truncated toward zero: "0,0 1920×1080".
std::string describe(const DisplayRect& rect);

// One open, visible display window for the status line.
struct CoverEntry {
    std::string title;
    bool covering = false;
    DisplayRect frame;
    // The name and frame of the window's screen; none when it has none.
    std::optional<std::pair<std::string, DisplayRect>> screen;
};

// "Displays: <n>; projector display: <choice>; " and the entries joined with "; ", or "projector
// and overlay closed" when none is open.
std::string coverStatus(std::size_t screenCount, const std::string& projectorChoice,
                        const std::vector<CoverEntry>& entries);

// Ctrl+W with nothing but Ctrl held (Shift, Alt, Meta and the keypad do not count as nothing), on
// the key that types "w", whatever the layout's other modifiers make of it.
bool isCommandW(bool onlyControl, std::string_view characters, std::string_view charactersIgnoringModifiers);

// Whether Ctrl+W closes the covered window: it goes on to the focused window when the covered one
// is not focused, the pointer is outside it and the focused window is on another display; with no
// focused window at all the covered one closes.
struct CommandWSituation {
    bool coveredIsKey = false;
    bool pointerInside = false;
    bool hasKeyWindow = false;
    bool keyOnSameDisplay = false;
};
bool commandWClosesCovered(const CommandWSituation& situation);

}  // namespace cantavo
