/*
 * Decides what the projector panel shows and stores, without touching a widget. Picking a display
 * writes its number and name together, and the picker's value is later worked out from that pair
 * against the displays then connected. The help texts take the answer of the lyric-style rule as a
 * plain flag.
 */
#include "display/ProjectorPanelRules.h"

#include "core/Settings.h"
#include "display/ProjectorSettings.h"
#include "display/WorshipLyricsSource.h"

namespace cantavo::projectorPanel {

bool lyricsFixed(Setting setting, const WorshipLyricsSource* worship) {
    // Without a source, or with worship mode off, the style is not even asked for and both colours
    // stay free.
    if (!worship || !worship->isOn()) return false;
    const LyricStyle style = worship->style();
    if (setting == Setting::text) return style == LyricStyle::slide || style == LyricStyle::banner;
    return style == LyricStyle::slide;
}

std::int64_t displaySelection(const Settings& defaults, const std::vector<ProjectorDisplay>& displays) {
    const auto id = defaults.integer(projectorKeys::kDisplayID, 0);
    const auto name = defaults.string(projectorKeys::kDisplayName).value_or("");
    auto found = ProjectorDisplay::match(id, name, displays);
    // Gives the found display's number, not the stored one, since a match by name may carry
    // another: 5 and "Hall" stored with "Hall" now connected as 9 gives 9.
    return found ? static_cast<std::int64_t>(found->id) : 0;
}

std::optional<ProjectorDisplay> selectDisplay(Settings& defaults, std::int64_t value,
                                              const std::vector<ProjectorDisplay>& displays) {
    // Stored even when no display has this number; with the empty name written below, a later
    // lookup then goes by the number alone.
    defaults.setInteger(projectorKeys::kDisplayID, value);
    std::optional<ProjectorDisplay> found;
    for (const auto& d : displays) {
        if (static_cast<std::int64_t>(d.id) == value) {
            found = d;
            break;
        }
    }
    // The name is overwritten even when nothing was found: an old name left beside the number 0
    // would still match its display, and Automatic would not take effect.
    defaults.setString(projectorKeys::kDisplayName, found ? found->name : "");
    return found;
}

bool resetEnabled(const std::string& stored, const std::string& defaultStored) { return stored != defaultStored; }

std::string connectedDisplaysText(std::size_t count) { return "(" + std::to_string(count) + " connected)"; }

std::string connectedDisplaysHelp(std::size_t count) {
    // One display or none both count as no projector connected.
    if (count < 2)
        return "This computer sees only its own display. Connect the projector or TV, or check the cable, then it "
               "appears here and under Display.";
    return "The displays this computer sees. Choose the projector's under Display.";
}

std::string textColorHelp(bool fixed) {
    return fixed ? "This lyric style has white text; choose Lower third or Corner to use this colour"
                 : "The captions' and lyrics' colour on the projector, the subtitle overlay and the stream feed";
}

std::string backgroundHelp(bool fixed) {
    return fixed ? "The Full slide style is always black; choose another lyric style to use this colour"
                 : "Opacity below 100% lets video or slides show through; a solid green works as a key color for a "
                   "video switcher";
}

}  // namespace cantavo::projectorPanel
