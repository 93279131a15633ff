#pragma once
// What the main window says, apart from the toolkit: the labels of the top bar, the sidebar's
// readouts, the Start/Stop faces, the spoken-language confirmation, the status bar's update texts
// and the messages of its questions. Pure functions, tested without a window.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInputDevice.h"
#include "audio/AudioInputPlan.h"
#include "audio/InputGain.h"
#include "audio/InputMode.h"
#include "audio/PlaybackRange.h"
#include "core/Time.h"
#include "engines/TranslationEngine.h"
#include "language/Languages.h"

namespace cantavo::mainwindow {

// ---- Top bar

std::string inputTitle(InputMode mode);  // "Audio Input", "YouTube", "Media File"
// "LIVE" for Audio Input, "PLAYING" otherwise.
std::string badgeText(InputMode mode);

struct DirectionLabels {
    std::string picker;               // the To picker's label
    std::optional<std::string> other;  // the note about the other spoken language
    std::string column;               // the caption list's translation column
    bool operator==(const DirectionLabels&) const = default;
};
DirectionLabels directionLabels(SourceLanguage source, TargetLanguage target);

struct ModeEntry {
    TranslationEngine engine;
    std::string title;  // "High performance — needs 48 GB" when this computer cannot run it
    bool enabled;
    bool operator==(const ModeEntry&) const = default;
};
// One entry per tier, in the order standard, advanced, high performance.
std::vector<ModeEntry> modeEntries(const std::vector<TranslationEngine>& available);
// The Mode picker's tooltip.
std::string modeHelp(const std::vector<TranslationEngine>& available, int memoryGB);

// ---- Input panel

struct DeviceEntry {
    std::optional<std::string> uid;  // none: Automatic
    std::string title;
    bool operator==(const DeviceEntry&) const = default;
};
// "Automatic (<name>)" (or "Automatic"), each device by name, and "Not connected" for a chosen
// device that is not listed.
std::vector<DeviceEntry> deviceEntries(const std::vector<AudioInputDevice>& devices,
                                       const std::optional<AudioInputDevice>& systemDefault,
                                       const std::optional<std::string>& chosenUID);

// "" with the automatic level off; "while captions run" before a session; else "no change" or
// "adds +3 dB", with " (hears −31 dB)" once the heard level is known.
std::string autoLevelText(const InputGain::AutoState& state, bool running);

// What the sending line says of the next session, from this computer's choices.
enum class AutoSendAnswer { sends, notSignedIn, subtitlesOff, declined, notAsked, notOffered };
std::optional<std::string> autoSendLine(bool running, bool sendsForCorrection, AutoSendAnswer answer);

// The preview of what Start would read: "Will record: …", the disk note and "<device> sends <format>".
struct RecordingPreview {
    std::optional<std::string> willRecord;
    std::optional<std::string> diskNote;
    std::string sends;
    bool operator==(const RecordingPreview&) const = default;
};
// None while a session runs or when the plan has no input device.
std::optional<RecordingPreview> recordingPreview(bool running, const std::optional<AudioInputPlan>& plan);

// ---- Recording and subtitle rows

// "Recordings use 1.2 GB; the last 10.0 GB of the disk is never used", or before a count "The last
// 10.0 GB of the disk is never used for recordings".
std::string diskUseLine(const std::optional<std::uint64_t>& recordingsBytes);
// Keep Recordings: "30 days" (30), "90 days" (90), "Always" (0).
struct KeepChoice {
    int days;
    std::string title;
};
const std::vector<KeepChoice>& keepRecordingChoices();

// ---- Video link and media file

// The link field's answer to an edit from `before` to `after`.
enum class PasteCheck {
    allowed,   // typed, or a paste holding a video or playlist ID
    reverted,  // the field's own putting back of a refused paste: let through once
    refused,   // put the old text back and explain
};
// `reverting`: the previous change was refused and this one puts the old text back.
PasteCheck checkPaste(const std::string& before, const std::string& after, bool reverting);
std::string pasteRefusedMessage();
// "Play the playlist (12 videos)".
std::string playlistCheckbox(std::size_t videos);
std::string playlistProgress(int number, int count);  // "Video 2 of 5"
// The chosen file's name, or "No file chosen".
std::string mediaFileName(const std::optional<std::filesystem::path>& file);

// The file a drop chooses: the first that is a playable media file; none when none is.
std::optional<std::filesystem::path> droppedMediaFile(const std::vector<std::filesystem::path>& files);

// ---- Control panel

// "Plays 1:30 to the end" and its kin; `failed` when the texts are no range.
struct RangeReadout {
    std::string text;
    bool failed = false;  // shown in red
    bool operator==(const RangeReadout&) const = default;
};
RangeReadout rangeReadout(const std::string& startText, const std::string& endText, bool running,
                          const PlaybackRange& active);
// "Elapsed 01:02:05".
std::string elapsedText(double seconds);

// The face of the Start/Stop button.
struct StartStopFace {
    enum class Kind { loading, start, stop };
    Kind kind = Kind::loading;
    std::optional<std::string> status = std::nullopt;  // the loading text
    bool operator==(const StartStopFace&) const = default;
};
struct LoadFacts {
    enum class Kind { loading, failed, idle, ready };
    Kind kind;
    std::string text;
};
StartStopFace startStopFace(const LoadFacts& load, bool running);
// "Load failed: <message>" when the engines failed; none otherwise.
std::optional<std::string> loadFailedText(const LoadFacts& load);

// ---- Spoken-language confirmation

// The current language first, then every other in declaration order.
std::vector<SourceLanguage> orderedSources(SourceLanguage current);
std::string confirmationTitle(SourceLanguage current);  // Is this sermon "Korean"?
// "Yes, start as English" for the current language, else "Change to Korean and start".
std::string confirmationButton(SourceLanguage language, bool isCurrent);
std::string sourceDescription(SourceLanguage language);  // "- " is added by the view

// ---- Status bar and update texts

// How the window writes a time of day: the user's short time style ("9:05 PM"). `locale` is an
// ICU locale name, the user's own when empty.
std::string shortTime(Date date, const std::string& locale = "");
// The message of the update alert.
std::string updatePromptMessage(const std::optional<Date>& installsAt, const std::string& locale = "");
// The update row of the status bar.
std::string updateStatusText(const std::string& version, bool installStarted, bool running,
                             const std::optional<Date>& installsAt, const std::string& locale = "");
// "Cantavo 1.0.55 is ready", or "Update ready" with no version.
std::string updateAlertTitle(const std::optional<std::string>& version);
// "This computer now uses …" of the question after a group change. `updatedAt`: when the prep was
// pasted.
std::string keepSermonPrepMessage(const std::string& newGroupName, const std::optional<std::string>& topic,
                                  const std::optional<Date>& updatedAt, const std::string& locale = "");

// ---- Crash resume

// "Crash resume: reopened the projector (full screen) and the subtitle overlay"; none when
// nothing is to be reopened.
std::optional<std::string> reopenedLine(bool projector, bool projectorCovering, bool overlay);

// ---- System check

struct SystemCheckReport {
    std::string bandwidth;  // "- Memory bandwidth: 451 GB/s measured"
    std::string estimate;   // "- Estimated translation time: ~1.0 s per typical line, ~4 s for long lines"
};
SystemCheckReport systemCheckFigures(double bandwidthGBs);

}  // namespace cantavo::mainwindow
