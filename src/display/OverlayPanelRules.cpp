/*
 * Decides what the overlay panel says, stores and logs, working on the settings, displays and
 * set-up passed in. selectMode() and selectDisplay() write the settings that
 * OverlayKeySetup::saved() reads, so a set-up made before such a write still holds the old choice.
 */
#include "display/OverlayPanelRules.h"

#include "core/Settings.h"
#include "display/OverlayRules.h"
#include "display/RGBAColor.h"

namespace cantavo::overlayPanel {

std::string warning(OverlayKeyMode mode, const std::string& textSetting, const OverlayKeySetup& setup) {
    if (mode == OverlayKeyMode::keyAndFill) {
        std::string text;
        for (const auto& message : setup.messages()) text += (text.empty() ? "" : "\n") + message;
        return text;
    }
    const auto color = RGBAColor::fromStorage(textSetting);
    // The same test makes overlay::fillColor() switch to white, so the warning and the picture
    // agree.
    if (color && !overlay::brightEnoughForLuma(*color))
        return "The text colour under Projector & Display is too dark for a luma key, so the overlay shows white. "
               "Choose a brighter colour there, or Key and fill.";
    return {};
}

std::optional<std::string> selectMode(Settings& defaults, OverlayKeyMode mode, const OverlayKeySetup& setup) {
    // Nothing stored reads as luma, so picking luma on fresh settings writes nothing.
    if (savedKeyMode(defaults) == mode) return std::nullopt;
    defaults.setString(overlayKeys::kKeyMode, std::string(rawValue(mode)));
    return OverlayKeySetup::logLine(mode, setup.fill, setup.key);
}

std::int64_t selection(std::int64_t id, const std::string& name, const std::vector<ProjectorDisplay>& displays) {
    auto found = ProjectorDisplay::match(id, name, displays);
    return found ? static_cast<std::int64_t>(found->id) : 0;
}

std::optional<ProjectorDisplay> selectDisplay(Settings& defaults, Picker picker, std::int64_t value,
                                              const std::vector<ProjectorDisplay>& displays,
                                              const std::optional<ProjectorDisplay>& currentFill) {
    std::optional<ProjectorDisplay> found;
    for (const auto& d : displays) {
        if (static_cast<std::int64_t>(d.id) == value) {
            found = d;
            break;
        }
    }
    const bool fill = picker == Picker::fill;
    // The name first: whoever hears of the new number finds the pair complete.
    defaults.setString(fill ? overlayKeys::kDisplayName : overlayKeys::kKeyDisplayName, found ? found->name : "");
    // The number is stored even when no connected display has it; the name beside it is then
    // empty.
    defaults.setInteger(fill ? overlayKeys::kDisplayID : overlayKeys::kKeyDisplayID, value);
    // Only the move is refused. The choice is already stored, and a set-up built from it reports
    // through messages() that fill and key share a display.
    if (!fill && found && currentFill && currentFill->id == found->id) return std::nullopt;
    return found;
}

std::string buttonTitle(bool open) { return open ? "Close Subtitle Overlay" : "Subtitle Overlay\u2026"; }

std::string menuTitle(bool open) { return open ? "Close Subtitle Overlay" : "Subtitle Overlay"; }

}  // namespace cantavo::overlayPanel
