#pragma once
// Where the verse display puts a verse, decided without the window system: displays are their
// 32-bit numbers, in the window system's order. The verse display asks again on every screen change
// and whenever the operator picks a display, so a showing verse follows the displays as they come
// and go.
#include <cstdint>
#include <optional>
#include <vector>

namespace cantavo {

struct VerseTargetScene {
    // The connected displays, in the window system's order.
    std::vector<std::uint32_t> connected;
    // The display the operator chose for verses, when the choice matches a connected one.
    std::optional<std::uint32_t> chosen;
    // The projector window's display while that window is open and on a screen.
    std::optional<std::uint32_t> projector;
    // The main window's display, or the primary screen's when the main window is not on one.
    std::optional<std::uint32_t> operatorDisplay;
};

// The chosen display; else the projector's display when it is not the operator's; else the first
// connected display that is not the operator's (the first of all when the operator's is unknown).
// None when only the operator's display is left: a verse never covers the operator's own window
// unless the operator chose that display.
std::optional<std::uint32_t> verseTargetDisplay(const VerseTargetScene& scene);

// One placement of the verse display.
struct VersePlacement {
    // The display the verse goes on; none when it is taken down (or nothing is showing).
    std::optional<std::uint32_t> display;
    // "Bible Lookup: the verse display is gone; verse off the screen" is written: the verse was on
    // a screen and no display is left for it. Said once: a later placement with the window already
    // down says nothing.
    bool logsGone = false;
    bool operator==(const VersePlacement&) const = default;
};

inline constexpr const char* kVerseDisplayGoneLine = "Bible Lookup: the verse display is gone; verse off the screen";

// While no verse is showing nothing moves (the window is left as it is).
VersePlacement placeVerse(bool showing, const VerseTargetScene& scene, bool windowVisible);

}  // namespace cantavo
