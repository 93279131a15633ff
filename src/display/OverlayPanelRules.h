#pragma once
// The overlay panel's rules, apart from its widgets: the warning under its pickers, what choosing
// a key mode or a display stores and logs, and where a chosen display moves a window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/OverlayKeySetup.h"

namespace cantavo {

class Settings;

namespace overlayPanel {

// In key and fill, the set-up's problems one per line; in a luma key, the sentence on a text
// colour too dark to key (none for an unreadable colour, which draws yellow).
std::string warning(OverlayKeyMode mode, const std::string& textSetting, const OverlayKeySetup& setup);

// Stores another mode and gives the session-log line of the change; the mode already stored
// stores and logs nothing.
std::optional<std::string> selectMode(Settings& defaults, OverlayKeyMode mode, const OverlayKeySetup& setup);

// The display picker's value: the remembered display's number when it is connected, else 0.
std::int64_t selection(std::int64_t id, const std::string& name, const std::vector<ProjectorDisplay>& displays);

enum class Picker { fill, key };
// Stores a picked number with the name of the connected display that has it (empty when none
// has, as for Automatic); gives the display the window moves to, none to leave it where it is.
// The key window never moves onto the current fill display.
std::optional<ProjectorDisplay> selectDisplay(Settings& defaults, Picker picker, std::int64_t value,
                                              const std::vector<ProjectorDisplay>& displays,
                                              const std::optional<ProjectorDisplay>& currentFill);

// The panel's button and the menu item: "Subtitle Overlay…" and "Subtitle Overlay" while the
// overlay is closed, "Close Subtitle Overlay" while it is open.
std::string buttonTitle(bool open);
std::string menuTitle(bool open);

}  // namespace overlayPanel
}  // namespace cantavo
