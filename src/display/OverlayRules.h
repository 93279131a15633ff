#pragma once
// What the subtitle overlay windows show and in which colour, apart from the toolkit: the lines
// (test text, else lyrics, else captions) and how many rows one may take, the fill colour that a
// luma key can always key on, the margins, the newest lines that fit two rows, and when the key
// window should be open. Main thread only.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "display/CaptionFitting.h"
#include "display/OverlayKeySetup.h"
#include "display/RGBAColor.h"
#include "session/Transcript.h"

namespace cantavo {

// The fill ("Subtitle Overlay") carries the text in its colour; the key ("Subtitle Key") the same
// text in white, for the switcher's external key.
enum class OverlayRendering { fill, key };

namespace overlay {

inline constexpr double kSpacing = 12;
inline const std::array<std::string, 2> kTestLines{"Test text: grace and peace to you.",
                                                   "Set the switcher's key with these two lines."};

struct Shown {
    std::vector<std::string> lines;
    int rows = 2;  // the most text rows one line may take
    bool operator==(const Shown&) const = default;
};

// The test text while it is on; else the lyric lines while worship mode gives them (one row
// each); else the finished translations, or the notice alone when there is none.
Shown shownLines(bool showsTestText, const std::optional<std::vector<std::string>>& lyrics,
                 const std::vector<TranscriptSegment>& segments, const std::optional<std::string>& notice);

// The text colour of the fill, always opaque: the stored colour (yellow when unreadable); in a
// luma key a colour darker than luminance 0.7 becomes white, so that the key always finds the text.
RGBAColor fillColor(const std::string& textSetting, OverlayKeyMode mode);
// A colour's luminance: 0.2126 red + 0.7152 green + 0.0722 blue.
double luminance(const RGBAColor& color);
// Bright enough for a luma key (a luminance that is no number is not).
bool brightEnoughForLuma(const RGBAColor& color);
// What one rendering draws with the fill colour: the key draws white.
RGBAColor renderingColor(OverlayRendering rendering, const RGBAColor& fill);

// A window W × H: margins of 5 % of W at the sides and 5 % of H at the bottom; the text width is
// what remains, at least 1.
struct Geometry {
    double margin = 0;
    double bottom = 0;
    double textWidth = 1;
    static Geometry of(double width, double height);
};

// The newest caption lines that fit two rows: the page that fills two rows and a spacing, of
// which at most the last two lines.
std::vector<std::string> visibleLines(const std::vector<std::string>& lines, double width, double fontSize,
                                      HeightCache& heights);

// Whether the key window should be open: the fill window is on screen, the mode is key and fill
// and the set-up has two different displays.
bool keyWanted(bool fillVisible, OverlayKeyMode mode, const OverlayKeySetup& setup);
// The session-log line when an open key window closes because the set-up no longer allows it: the
// first problem in key-and-fill mode; none in a luma key or without a problem to name.
std::optional<std::string> keyClosedLine(OverlayKeyMode mode, const OverlayKeySetup& setup);

}  // namespace overlay
}  // namespace cantavo
