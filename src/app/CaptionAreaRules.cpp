/*
 * Turns the session's state and the measured space into a layout, heights and short labels. The
 * functions keep no state, so they can be called in any order. A divider drag goes through the
 * same clamp as an ordinary height request, so both obey the same limits.
 */
#include "app/CaptionAreaRules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/Text.h"

namespace cantavo::captionArea {

// A loaded player is tested before worship, so worship mode never hides the video or file that is
// playing.
Layout layout(InputMode input, bool videoLoaded, bool mediaLoaded, bool worshipOn) {
    if (input == InputMode::youtube && videoLoaded) return Layout::webVideo;
    if (input == InputMode::mediaFile && mediaLoaded) return Layout::mediaFile;
    if (worshipOn) return Layout::worship;
    return Layout::microphone;
}

bool isAudioFile(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 12> kAudio = {"mp3", "m4a", "wav",  "aac", "aif", "aiff",
                                                                  "flac", "ogg", "oga", "opus", "caf", "wma"};
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    // extension() keeps its leading dot, so the dot is cut before the lookup; "Talk.MP3" is
    // searched as "mp3".
    extension = text::lowercased(extension.substr(1));
    return std::find(kAudio.begin(), kAudio.end(), extension) != kAudio.end();
}

int belowPlayerMinimum(bool worshipOn) { return worshipOn ? kWorshipBelowPlayer : kCaptionsBelowPlayer; }

// The room left below wins over the minimum: with 500 available, wanting 100 gives 150 and wanting
// 400 gives 340, but with 250 available either gives 90.
double queueHeight(double available, double wanted) {
    return std::min(std::max(available - kLeftBelowQueue, 0.0), std::max(wanted, kQueueMinimum));
}

double draggedHeight(double available, double startHeight, double translation) {
    return queueHeight(available, startHeight + translation);
}

std::string sourceColumnName(SourceLanguage source) {
    switch (source) {
        case SourceLanguage::autoDetect: return "Spoken";
        case SourceLanguage::english:
        case SourceLanguage::englishInterpreted: return "English";
        case SourceLanguage::korean:
        case SourceLanguage::koreanInterpreted: return "Korean";
    }
    return "Spoken";
}

std::optional<std::string> status(bool isRunning, InputMode input) {
    if (!isRunning) return std::nullopt;
    return input == InputMode::microphone ? "Live" : "Playing";
}

std::string recordingLabel(const std::string& summary, bool isRunning) {
    return (isRunning ? "Recording: " : "Will record: ") + summary;
}

}  // namespace cantavo::captionArea
