#pragma once
// The caption area's rules, apart from its widgets: which of the four layouts shows, the heights
// of the players and of the verse queue with its divider, the names and status over the caption
// columns, and the level strip's texts.
#include <filesystem>
#include <optional>
#include <string>

#include "audio/InputMode.h"
#include "language/Languages.h"

namespace cantavo::captionArea {

// Player above the captions (or the worship operator view), for a loaded web video or media
// file; the worship operator view alone; the level strip above the captions (with the verse
// queue between them while it is shown).
enum class Layout { webVideo, mediaFile, worship, microphone };
// A web-video or media-file input without its video or file loaded yet uses the microphone's.
Layout layout(InputMode input, bool videoLoaded, bool mediaLoaded, bool worshipOn);

// Heights, in points.
inline constexpr int kWebPlayerMinimum = 240;
inline constexpr int kVideoPlayerMinimum = 240;
inline constexpr int kVideoPlayerIdeal = 360;
inline constexpr int kAudioPlayerHeight = 60;
inline constexpr int kWorshipBelowPlayer = 520;
inline constexpr int kCaptionsBelowPlayer = 160;
inline constexpr int kLevelStripMinimum = 64;
inline constexpr double kQueueMinimum = 150;
inline constexpr double kLeftBelowQueue = 160;
inline constexpr double kUsualQueueHeight = 200;
inline constexpr int kDividerBand = 9;

// Whether the file's extension names an audio type (its player is then a 60-high strip); a file
// whose type cannot be told gets the video's player.
bool isAudioFile(const std::filesystem::path& file);
// The least height of what lies below a player: the worship operator view or the captions.
int belowPlayerMinimum(bool worshipOn);

// The verse queue's height in a block `available` high: the wanted height, at least 150, but
// leaving 160 below (down to 0 in a short block).
double queueHeight(double available, double wanted);
// While the divider is dragged: the height the drag gives from the height it started at.
double draggedHeight(double available, double startHeight, double translation);

// The head of the spoken column: "Spoken", "English" or "Korean". The caption column's is the
// window's direction labels' `column`.
std::string sourceColumnName(SourceLanguage source);
// The status pill: "Live" from a microphone, "Playing" from a web video or media file; none
// while no session runs.
std::optional<std::string> status(bool isRunning, InputMode input);

// The level strip while nothing listens, and its recording label.
inline constexpr const char* kIdleLevelText = "Check the sound before the service, or start captions";
std::string recordingLabel(const std::string& summary, bool isRunning);

}  // namespace cantavo::captionArea
