/*
 * Composes the main window's wording and makes its small input choices from plain values: menu
 * entries, help and update texts, and the checks on pasted addresses, dropped files and playback
 * times. The functions keep no session state, so the window asks again whenever a fact changes.
 * Where a function returns an empty optional there is nothing to show or use. Dates and times of
 * day pass through formatted(), which keeps their spacing uniform, and the mode help is built from
 * the same entries as the mode menu, so the two agree on what can run.
 */
#include "app/MainWindowTexts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "audio/MediaFile.h"
#include "audio/RecordingFormat.h"
#include "audio/YouTubeURL.h"
#include "core/DateStyles.h"
#include "session/CaptionRows.h"

namespace cantavo::mainwindow {
namespace {

// Always passes two numbers; a pattern with one conversion ignores the second. snprintf cuts the
// result at 159 characters, so a longer pattern needs a larger buffer.
std::string format(const char* pattern, double a, double b) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// Strips spaces and tabs only, at both ends; text made up of nothing else becomes empty, which
// rangeReadout() treats as not filled in.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The user's date and time styles. ICU writes a narrow no-break space before "PM" in newer data;
// people read a space.
std::string formatted(dates::DateStyle dateStyle, dates::TimeStyle timeStyle, Date date, const std::string& locale) {
    std::string out = dates::localDateTime(date, dateStyle, timeStyle, locale);
    // The narrow space takes three bytes in UTF-8, hence the length of 3. Each pass swaps one for
    // a plain space, so the loop ends when none is left.
    for (std::string::size_type at; (at = out.find("\u202f")) != std::string::npos;) out.replace(at, 3, " ");
    return out;
}

constexpr const char* kAllTiers =
    "Standard: fastest. Advanced: more accurate, needs a fast computer. High performance: the most accurate; downloads "
    "about 15 GB the first time.";
constexpr const char* kCorrectionLine = "Each session is uploaded for your church's volunteers to correct, with its recording";

}  // namespace

std::string inputTitle(InputMode mode) {
    switch (mode) {
        case InputMode::microphone: return "Audio Input";
        case InputMode::youtube: return "YouTube";
        case InputMode::mediaFile: return "Media File";
    }
    return "";
}

std::string badgeText(InputMode mode) { return mode == InputMode::microphone ? "LIVE" : "PLAYING"; }

// With a fixed source there is one direction and one target name. With automatic detection English
// speech goes to Korean, so Korean is added to the target's name unless it is the target already.
DirectionLabels directionLabels(SourceLanguage source, TargetLanguage target) {
    const std::string name(displayName(target));
    if (source != SourceLanguage::autoDetect) return {"To", std::nullopt, name};
    return {"Korean speech to", "\u00b7 English speech to Korean",
            target == TargetLanguage::korean ? name : name + " / Korean"};
}

// Lists the three modes in fixed order whatever the order of `available`. A mode that cannot run
// keeps its place, disabled and with its memory need in the title.
std::vector<ModeEntry> modeEntries(const std::vector<TranslationEngine>& available) {
    std::vector<ModeEntry> entries;
    for (TranslationEngine engine :
         {TranslationEngine::standard, TranslationEngine::advanced, TranslationEngine::highPerformance}) {
        const bool runs = std::find(available.begin(), available.end(), engine) != available.end();
        std::string title(label(engine));
        if (!runs) title += " \u2014 needs " + std::to_string(memoryNeedGB(engine)) + " GB";
        entries.push_back({engine, std::move(title), runs});
    }
    return entries;
}

std::string modeHelp(const std::vector<TranslationEngine>& available, int memoryGB) {
    std::vector<std::string> missing;
    for (const auto& entry : modeEntries(available)) {
        if (!entry.enabled)
            missing.push_back(std::string(label(entry.engine)) + " needs " +
                              std::to_string(memoryNeedGB(entry.engine)) + " GB");
    }
    std::string help = kAllTiers;
    if (missing.empty()) return help;
    help += " This computer has " + std::to_string(memoryGB) + " GB of memory; ";
    // The separator precedes every item but the first, so two missing modes read "A needs … GB and
    // B needs … GB", and the verb after them turns plural.
    for (std::size_t i = 0; i < missing.size(); ++i) help += (i ? " and " : "") + missing[i];
    help += missing.size() == 1 ? ", so it is greyed out." : ", so they are greyed out.";
    return help;
}

// The automatic entry comes first and has no uid, which is how it differs from a chosen device.
// Its name is that of the interface picked from the list if there is one, otherwise of the system
// default; with neither, it reads plain "Automatic".
std::vector<DeviceEntry> deviceEntries(const std::vector<AudioInputDevice>& devices,
                                       const std::optional<AudioInputDevice>& systemDefault,
                                       const std::optional<std::string>& chosenUID) {
    std::optional<std::string> name;
    if (auto interface = AudioInputDevices::interface(devices, systemDefault)) {
        name = interface->name;
    } else if (systemDefault) {
        name = systemDefault->name;
    }
    std::vector<DeviceEntry> entries{{std::nullopt, name ? "Automatic (" + *name + ")" : "Automatic"}};
    bool listed = false;
    for (const auto& device : devices) {
        entries.push_back({device.uid, device.name});
        listed = listed || (chosenUID && device.uid == *chosenUID);
    }
    // A chosen device that is unplugged still gets an entry with its uid, so the menu can show the
    // current choice instead of matching nothing.
    if (chosenUID && !listed) entries.push_back({chosenUID, "Not connected"});
    return entries;
}

std::string autoLevelText(const InputGain::AutoState& state, bool running) {
    if (!state.on) return "";
    if (!running) return "while captions run";
    // The rounded value only decides the wording: 0.4 dB rounds to 0 and reads "no change", while
    // 0.6 rounds to 1 and reads "adds" with the label of the unrounded value.
    const float added = std::round(state.addedDb);
    std::string text = added < 1 ? "no change" : "adds " + InputGain::label(state.addedDb);
    if (state.heardDb) text += " (hears " + InputGain::label(*state.heardDb) + ")";
    return text;
}

std::optional<std::string> autoSendLine(bool running, bool sendsForCorrection, AutoSendAnswer answer) {
    // During a session the line follows what that session does, and `answer` is ignored; the
    // reasons for not sending are given only while idle.
    if (running) return sendsForCorrection ? std::optional<std::string>(kCorrectionLine) : std::nullopt;
    switch (answer) {
        case AutoSendAnswer::sends: return kCorrectionLine;
        case AutoSendAnswer::notSignedIn: return "Not sent: this computer isn't signed in (Settings \u203a Account)";
        case AutoSendAnswer::subtitlesOff: return "Not sent: Save subtitles is off";
        default: return std::nullopt;
    }
}

std::optional<RecordingPreview> recordingPreview(bool running, const std::optional<AudioInputPlan>& plan) {
    // The preview is for the time before Start, and without a planned input there is no device to
    // describe.
    if (running || !plan || !plan->input) return std::nullopt;
    RecordingPreview preview;
    // A plan without a recording still gets its disk note and the line on what the device sends;
    // only the "Will record" text is left as it was initialised.
    if (plan->recording) {
        preview.willRecord = "Will record: " + (plan->recording->isSpeech()
                                                    ? std::string("32-bit float \u00b7 mono \u00b7 16 kHz")
                                                    : "32-bit float \u00b7 mono \u00b7 " +
                                                          RecordingFormat::kilohertz(plan->recording->sampleRate()));
    }
    preview.diskNote = plan->previewNote;
    preview.sends = plan->input->name + " sends " + RecordingFormat::describe(plan->physical, plan->channels);
    return preview;
}

std::string diskUseLine(const std::optional<std::uint64_t>& recordingsBytes) {
    // Prints as "10.0 GB"; the 0 is the unused second number of format().
    const std::string reserve = format("%.1f GB", 10.0, 0);
    if (!recordingsBytes) return "The last " + reserve + " of the disk is never used for recordings";
    return "Recordings use " + AudioInputPlan::gigabytes(*recordingsBytes) + "; the last " + reserve +
           " of the disk is never used";
}

const std::vector<KeepChoice>& keepRecordingChoices() {
    // The number is the days to keep recordings, with 0 for keeping them without limit, so code
    // that reads it must not take 0 as "delete at once". The list is built on the first call and
    // the returned reference stays valid afterwards.
    static const std::vector<KeepChoice> choices{{30, "30 days"}, {90, "90 days"}, {0, "Always"}};
    return choices;
}

PasteCheck checkPaste(const std::string& before, const std::string& after, bool reverting) {
    // Tested first, so that putting the earlier text back is not itself judged as a paste and
    // refused.
    if (reverting) return PasteCheck::reverted;
    // Ordinary typing passes unchecked, since a half-typed address has no valid id yet.
    if (!YouTubeURL::isPaste(before, after)) return PasteCheck::allowed;
    if (YouTubeURL::videoID(after) || YouTubeURL::playlistID(after)) return PasteCheck::allowed;
    return PasteCheck::refused;
}

std::string pasteRefusedMessage() {
    return "Only a YouTube video or playlist URL can be pasted here, for example "
           "https://www.youtube.com/watch?v=\u2026, https://youtu.be/\u2026 or "
           "https://www.youtube.com/playlist?list=\u2026.";
}

std::string playlistCheckbox(std::size_t videos) {
    return "Play the playlist (" + std::to_string(videos) + " videos)";
}

std::string playlistProgress(int number, int count) {
    return "Video " + std::to_string(number) + " of " + std::to_string(count);
}

std::string mediaFileName(const std::optional<std::filesystem::path>& file) {
    return file ? file->filename().string() : "No file chosen";
}

std::optional<std::filesystem::path> droppedMediaFile(const std::vector<std::filesystem::path>& files) {
    // The first supported file in the dropped order wins and the rest are ignored, so a mixed drop
    // still works.
    for (const auto& file : files) {
        if (MediaFile::isSupported(file)) return file;
    }
    return std::nullopt;
}

RangeReadout rangeReadout(const std::string& startText, const std::string& endText, bool running,
                          const PlaybackRange& active) {
    const std::string start = trimmed(startText), end = trimmed(endText);
    // Only when both fields are blank is the hint shown; a single filled field goes on to
    // PlaybackRange::make() with the other one empty.
    if (start.empty() && end.empty()) return {"e.g. 10:00 or 1:05:30. Subtitle files keep the video's own times."};
    const auto range = PlaybackRange::make(start, end);
    if (!range) return {"Enter times like 10:00 or 1:05:30; the end must be after the start.", true};
    std::string text = "Plays " + PlaybackRange::text(range->start) + " to " +
                       (range->end ? PlaybackRange::text(*range->end) : std::string("the end"));
    // The range in use does not change mid-session, so the note appears only when the typed range
    // differs from it. Ranges are compared as parsed, not as typed.
    if (running && *range != active) text += " (applies on the next Start or file)";
    return {std::move(text)};
}

std::string elapsedText(double seconds) { return "Elapsed " + CaptionRows::clock(seconds); }

StartStopFace startStopFace(const LoadFacts& load, bool running) {
    switch (load.kind) {
        case LoadFacts::Kind::loading: return {StartStopFace::Kind::loading, load.text};
        case LoadFacts::Kind::failed:
        // Neither state can start a session, so both show the loading face without text; the
        // reason for a failure comes from loadFailedText().
        case LoadFacts::Kind::idle: return {StartStopFace::Kind::loading, std::nullopt};
        case LoadFacts::Kind::ready: return {running ? StartStopFace::Kind::stop : StartStopFace::Kind::start};
    }
    return {};
}

std::optional<std::string> loadFailedText(const LoadFacts& load) {
    if (load.kind != LoadFacts::Kind::failed) return std::nullopt;
    return "Load failed: " + load.text;
}

std::vector<SourceLanguage> orderedSources(SourceLanguage current) {
    // The current language leads and is skipped in the loop, so it is listed once and the others
    // keep their usual order.
    std::vector<SourceLanguage> order{current};
    for (SourceLanguage language : allSourceLanguages()) {
        if (language != current) order.push_back(language);
    }
    return order;
}

std::string confirmationTitle(SourceLanguage current) {
    return "Is this sermon \"" + std::string(displayName(current)) + "\"?";
}

std::string confirmationButton(SourceLanguage language, bool isCurrent) {
    const std::string name(displayName(language));
    return isCurrent ? "Yes, start as " + name : "Change to " + name + " and start";
}

std::string sourceDescription(SourceLanguage language) {
    switch (language) {
        case SourceLanguage::autoDetect: return "Speakers switch between Korean and English";
        case SourceLanguage::english: return "An English-speaking preacher";
        case SourceLanguage::korean: return "A Korean preacher with no interpreter";
        case SourceLanguage::koreanInterpreted: return "A Korean preacher with an English interpreter";
        case SourceLanguage::englishInterpreted: return "An English preacher with a Korean interpreter";
    }
    return "";
}

std::string shortTime(Date date, const std::string& locale) {
    return formatted(dates::DateStyle::omitted, dates::TimeStyle::shortened, date, locale);
}

std::string updatePromptMessage(const std::optional<Date>& installsAt, const std::string& locale) {
    // Without a set time the message names the 30-minute wait instead, so it never shows an empty
    // time.
    const std::string when =
        installsAt ? "at " + shortTime(*installsAt, locale) + " if no captions run" : "30 minutes after captions stop";
    return "Restart now to install it: Cantavo closes and opens again by itself in about a minute. If you choose "
           "Later, it installs by itself " +
           when + ", or when you quit.";
}

std::string updateStatusText(const std::string& version, bool installStarted, bool running,
                             const std::optional<Date>& installsAt, const std::string& locale) {
    // An installation that has started is announced only while no session runs; during one, the
    // text falls through to the "is ready" wording below.
    if (installStarted && !running)
        return "Cantavo " + version + " is installing. If Cantavo doesn't restart in a minute, quit it to finish.";
    // A running session also overrides a known install time, because the wait then counts from the
    // end of the captions.
    if (running || !installsAt)
        return "Cantavo " + version + " is ready. It installs when you quit, or by itself 30 minutes after captions stop.";
    return "Cantavo " + version + " is ready. It installs by itself at " + shortTime(*installsAt, locale) +
           " if no captions run, or when you quit.";
}

std::string updateAlertTitle(const std::optional<std::string>& version) {
    return version ? "Cantavo " + *version + " is ready" : "Update ready";
}

std::string keepSermonPrepMessage(const std::string& newGroupName, const std::optional<std::string>& topic,
                                  const std::optional<Date>& updatedAt, const std::string& locale) {
    // An empty group name means the computer has left its group, and reads as "no church group".
    std::string message = "This computer now uses " + (newGroupName.empty() ? "no church group" : newGroupName) + ". ";
    message += topic ? "\u201c" + *topic + "\u201d" : "the sermon prep";
    if (updatedAt)
        message +=
            ", pasted " + formatted(dates::DateStyle::abbreviated, dates::TimeStyle::shortened, *updatedAt, locale);
    message += " may be the previous church's. Clear it, so the next service doesn't use its notes and verses?";
    return message;
}

std::optional<std::string> reopenedLine(bool projector, bool projectorCovering, bool overlay) {
    std::vector<std::string> parts;
    // `projectorCovering` matters only when the projector was reopened. With all three flags set
    // the line ends "the projector (full screen) and the subtitle overlay".
    if (projector) parts.push_back(projectorCovering ? "the projector (full screen)" : "the projector");
    if (overlay) parts.push_back("the subtitle overlay");
    if (parts.empty()) return std::nullopt;
    std::string line = "Crash resume: reopened " + parts[0];
    if (parts.size() > 1) line += " and " + parts[1];
    return line;
}

SystemCheckReport systemCheckFigures(double bandwidthGBs) {
    // The estimate falls as bandwidth rises: 100 GB/s gives 4.51 s, shown as ~4.5 s, and four
    // times that, ~18 s, for long lines. The floor of 1 avoids dividing by zero when the
    // measurement is 0, while the first line still reports the measured figure.
    const double typical = 451.0 / std::max(bandwidthGBs, 1.0);
    return {"- Memory bandwidth: " + std::to_string(static_cast<long long>(std::llround(bandwidthGBs))) +
                " GB/s measured",
            format("- Estimated translation time: ~%.1f s per typical line, ~%.0f s for long lines", typical,
                   typical * 4)};
}

}  // namespace cantavo::mainwindow
