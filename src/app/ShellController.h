#pragma once
// What the application shell needs of the session controller: the launch hand-over, the quit, and
// the plain values the display windows show. The edge of the application adapts the controller to
// it; tests give a fake. Every member runs on the main executor.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Task.h"
#include "launch/CrashResume.h"
#include "launch/LaunchOptions.h"
#include "session/Transcript.h"

namespace cantavo {

class ShellController {
public:
    virtual ~ShellController() = default;

    // A captioning session runs.
    virtual bool isRunning() const = 0;
    // Starts watching the audio input devices (once per process; later calls do nothing).
    virtual void watchInputDevices() = 0;
    // The input, link, media file, From and To now chosen: what a relaunch restores.
    virtual LaunchOptions currentChoices() const = 0;
    // Takes over launch options (from the command line, a relaunch or a crash resume).
    virtual void apply(const LaunchOptions& options) = 0;
    // Acts on the crash decision made at launch.
    virtual void resumeAfterCrash(const CrashResume::Decision& decision, bool byWatchdog) = 0;
    // Before the application ends: no new session starts, a running one stops, sessions still
    // ending finish and queued session logs get their chance to upload. Never throws.
    virtual Task<void> finishBeforeQuit() = 0;

    // The session's caption lines, in order.
    virtual std::vector<TranscriptSegment> transcriptLines() const = 0;
    // The notice that the captions are machine translations, in the target language; none when
    // there is none.
    virtual std::optional<std::string> captionNotice() const = 0;
    // Worship mode is on: the displays show lyrics instead of captions.
    virtual bool worshipOn() const = 0;
    // The lyric lines on screen, one block per lyric pair (Korean lines before English).
    virtual std::vector<std::vector<std::string>> shownLyrics() const = 0;

    // The files handed over when the last session ended that still exist.
    virtual std::vector<std::filesystem::path> lastSessionFiles() const = 0;
};

}  // namespace cantavo
