#pragma once
// The projector panel's rules, apart from its widgets: which colours the lyric style fixes, the
// display picker's value and what choosing a display stores, the reset buttons' state, and the
// connected-displays count with its help.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/ProjectorDisplay.h"

namespace cantavo {

class Settings;
class WorshipLyricsSource;

namespace projectorPanel {

// The colour settings a lyric style can fix.
enum class Setting { text, background };

// While worship mode is on: the full slide and banner styles draw white text, and the full slide
// is always black.
bool lyricsFixed(Setting setting, const WorshipLyricsSource* worship);

// The display picker's value: the remembered display's number when it is connected, else 0
// (Automatic), while the stored choice stays.
std::int64_t displaySelection(const Settings& defaults, const std::vector<ProjectorDisplay>& displays);
// Stores a picked value with the display's name (empty for Automatic or a number no display has);
// gives the display the projector moves to now, none for Automatic.
std::optional<ProjectorDisplay> selectDisplay(Settings& defaults, std::int64_t value,
                                              const std::vector<ProjectorDisplay>& displays);

// A reset button is enabled while the stored text differs from the default's stored text.
bool resetEnabled(const std::string& stored, const std::string& defaultStored);

// "(<n> connected)" and its help.
std::string connectedDisplaysText(std::size_t count);
std::string connectedDisplaysHelp(std::size_t count);

// The helps of the colour rows, as the lyric style fixes them or not.
std::string textColorHelp(bool fixed);
std::string backgroundHelp(bool fixed);

}  // namespace projectorPanel
}  // namespace cantavo
