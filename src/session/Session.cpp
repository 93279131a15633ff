/*
 * Carries a captioning session through its end and builds the usage event that describes it. end()
 * settles the lines first, because the event, the subtitle file and the companion are all made
 * from them. saveSubtitles() reports through an Outcome, whose companion path then decides what
 * the uploader receives and whether the session can go for correction. Log lines pass through
 * note(), which writes only while the log is open, so they must come before the log is ended.
 * abandon() is the short way out for a session with nothing to save.
 */
#include "session/Session.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "checks/MemoryMonitor.h"
#include "core/Files.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "platform/system/MachineFacts.h"
#include "session/SubtitleFile.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

constexpr int kSlowTranslationMs = 3000;
constexpr int kStalledTranslationMs = 10000;

std::string_view thermalName(int state) {
    static constexpr std::string_view kNames[] = {"nominal", "fair", "serious", "critical"};
    // The clamp keeps the index inside the table: -1 gives "nominal" and 7 gives "critical".
    return kNames[std::clamp(state, 0, 3)];
}

std::string_view pressureName(MemoryMonitor::Pressure pressure) {
    switch (pressure) {
        case MemoryMonitor::Pressure::normal: return "normal";
        case MemoryMonitor::Pressure::warning: return "warning";
        case MemoryMonitor::Pressure::critical: return "critical";
    }
    return "normal";
}

std::vector<SubtitleFile::Line> subtitleLines(const std::vector<TranscriptSegment>& lines) {
    std::vector<SubtitleFile::Line> out;
    for (const auto& line : lines) {
        // Lines without a finished translation are left out, so a session that has none yields an
        // empty list and saveSubtitles() writes no file.
        if (line.translation.isDone()) out.push_back({line.start, line.end, line.translation.text});
    }
    return out;
}

}  // namespace

// The label is made safe once, here, so that the session folder and the subtitle file name are
// built from the same text.
Session::Session(Date started, const std::string& label, SessionLog::LogRef log, Environment environment)
    : started_(started), label_(files::safeName(label)), log_(std::move(log)), environment_(std::move(environment)) {}

std::optional<fs::path> Session::logURL() const {
    if (!log_) return std::nullopt;
    return log_->url();
}

void Session::note(const std::string& line) {
    // A missing or closed log drops the line silently. Whenever log_ is set, environment_.log must
    // be set too, as it is used unchecked.
    if (log_ && log_->isOpen()) environment_.log->write(line, log_, environment_.log->now());
}

std::string Session::uploadDecisionLine(Environment::Uploader::Answer answer) {
    using Answer = Environment::Uploader::Answer;
    switch (answer) {
        case Answer::switchedOffRemotely:
            return "Session files not sent: log upload is switched off in the remote settings";
        case Answer::signedOut:
            return "Session files not sent: this computer is not signed in to its Cantavo account (Settings › Account)";
        case Answer::turnedOff: return "Session files not sent: sending session logs is off in Settings";
        case Answer::yes: return "Session files queued to send to the publisher after Stop";
        // Leaves the switch for the last return, which also serves a value outside the
        // enumerators.
        case Answer::undecided: break;
    }
    return "Session files not sent: the church has not chosen to send session logs";
}

// The arguments are taken by value because the coroutine goes on using them after it has been
// suspended.
Task<Session::Outcome> Session::end(Ending ending, Settle settle) {
    // 1. The lines: those the settle operation gives when it still holds every line of Stop.
    std::vector<TranscriptSegment> lines = ending.lines;
    if (settle) {
        std::unordered_set<Uuid> ids;
        for (const auto& line : ending.lines) ids.insert(line.id);
        std::vector<TranscriptSegment> settled;
        try {
            for (auto& line : co_await settle()) {
                // Lines that were not there at Stop are dropped. If Stop had 3 lines and settle()
                // gives those and a fourth, the 3 are used; if it gives only 2 of them, the count
                // test below keeps the lines of Stop.
                if (ids.contains(line.id)) settled.push_back(std::move(line));
            }
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // A partly filled list must not be used, so a failure falls back to the lines of Stop.
            settled.clear();
        }
        if (settled.size() == ending.lines.size()) lines = std::move(settled);
    }
    // usageEvent() counts from ending.lines, so they must be the settled lines for late
    // translations to be counted as captioned.
    ending.lines = lines;

    // 2. The usage event, before any file is written.
    environment_.sendUsage({usageEvent(started_, ending, ending.usage.speechOnGPU, MachineFacts::read().memoryBytes)});

    // 3. The subtitle files.
    Outcome outcome;
    // When nothing is saved the outcome stays empty, and the steps below that need a companion
    // file pass over it.
    if (ending.savesSubtitles) outcome = saveSubtitles(lines, ending.timeline, ending.companion);

    // 4-6. Whether the session's files go out, and the worship files that go with them.
    const auto& uploader = environment_.uploader;
    note(uploadDecisionLine(uploader.sessionFiles()));
    fs::path folder = environment_.subtitlesFolder(started_, label_);
    auto worship = uploader.worshipUploads(folder, logURL(), kWorshipUploadLimit);
    // The last line end() itself adds to the log: after step 7 note() would find the log closed
    // and drop it.
    if (uploader.sessionFiles() == Environment::Uploader::Answer::yes && worship.note) note(*worship.note);

    // 7. The log's end.
    std::optional<fs::path> closedLog;
    if (log_) closedLog = environment_.log->end(log_);

    // 8. The hand-over to the uploader.
    std::vector<fs::path> files;
    // The subtitle file itself is not in this list; it holds the closed log and the companion,
    // each only if it exists.
    if (closedLog) files.push_back(*closedLog);
    if (outcome.companionFile) files.push_back(*outcome.companionFile);
    uploader.sessionEnded(files, logURL(), worship.uploads);
    endedFiles_ = files;
    endedWorshipFiles_.clear();
    for (const auto& upload : worship.uploads) endedWorshipFiles_.push_back(upload.path);

    // 9. Old files go; the ones in use stay.
    environment_.cleanUp(uploader.filesInUse());

    // 10. Sending for correction, with the recording unless the sound came from a web video.
    if (ending.sendsForCorrection && outcome.companionFile) {
        co_await environment_.sendForCorrection(outcome.companionFile->parent_path(), ending.recordedForSending,
                                                ending.usage.input != InputMode::youtube);
    }
    co_return outcome;
}

Session::Outcome Session::saveSubtitles(const std::vector<TranscriptSegment>& lines, const MediaTimeline::Map& timeline,
                                        const SubtitleCompanion::Session& companion) {
    // The times are mapped through the timeline before the cues are made. The test for an empty
    // result comes before any folder or file is created.
    std::vector<SubtitleFile::Line> subtitles = timeline.lines(subtitleLines(lines));
    if (subtitles.empty()) return {};

    Outcome outcome;
    fs::path srt;
    try {
        fs::path folder = environment_.subtitlesFolder(started_, label_);
        files::createFolder(folder);
        // The first free name of "<name>.srt", "<name> 2.srt", "<name> 3.srt" ...; the name is
        // taken at once, so a file that appears meanwhile is never written over.
        std::string name = SubtitleFile::fileName(started_, label_, companion.to);
        // The last four characters, ".srt", are cut off so that a number can go before the
        // extension; this relies on fileName() ending in them.
        auto reserved = files::createUnique(folder, name.substr(0, name.size() - 4), ".srt");
        reserved.file.close();
        srt = reserved.path;
        try {
            files::writeAtomically(srt, text::validUtf8(SubtitleFile::srt(SubtitleFile::cues(subtitles))));
        } catch (...) {
            // The reserved name is already a file on disk, so a failed write must remove it or an
            // empty subtitle file would stay. The rethrow then reaches the outer handler, which
            // makes the operator's message.
            std::error_code ignored;
            fs::remove(srt, ignored);
            throw;
        }
    } catch (const Error& e) {
        outcome.subtitleError = "Could not save the subtitle file: " + e.description();
        return outcome;
    }
    outcome.subtitles = srt;

    // Built from the name really taken, so the pair stays together: "Talk 2.srt" gets a companion
    // whose stem is "Talk 2".
    fs::path companionFile = srt.parent_path() / (srt.stem().string() + SubtitleCompanion::kExtension);
    try {
        SubtitleCompanion::make(lines, timeline, srt.filename().string(), companion).write(companionFile);
    } catch (const Error& e) {
        // The subtitle file is kept when its companion fails. The outcome then has no companion
        // path, so end() neither hands one over nor sends the session for correction.
        note("Subtitle companion file not saved: " + e.description());
        return outcome;
    }
    outcome.companionFile = companionFile;
    note("Saved " + srt.filename().string() + " and " + companionFile.filename().string());
    return outcome;
}

void Session::abandon() {
    if (log_) environment_.log->close(log_);
    // The file list is empty but the log's path still goes along, so the uploader learns which log
    // belonged to the session.
    environment_.uploader.sessionEnded({}, logURL(), {});
}

UsageData::SessionEvent Session::usageEvent(Date started, const Ending& ending, std::optional<bool> loadedOnGPU,
                                            std::uint64_t physicalMemory) {
    const Usage& usage = ending.usage;
    const UsageData::SessionMetrics& metrics = usage.metrics;
    using Metrics = UsageData::SessionMetrics;
    UsageData::SessionEvent event;
    event.time = started;
    event.appVersion = LanguagePack::appVersion();
    // An end before the start, as after a clock change, counts as zero and not as negative
    // minutes.
    double seconds = std::max(0.0, std::chrono::duration<double>(ending.ended - started).count());
    // Rounded to a tenth of a minute: 754 seconds are 12.57 minutes, 125.7 tenths, rounded to 126,
    // so 12.6.
    event.minutes = std::round(seconds / 60 * 10) / 10;
    event.input = rawValue(usage.input);
    event.from = rawValue(usage.from);
    event.to = rawValue(usage.to);
    // When it is not known where the engine was loaded, it is labelled as not on the GPU.
    event.speech = UsageData::speechLabel(usage.speech, loadedOnGPU.value_or(false));
    event.translation = rawValue(usage.translation);

    using Kind = TranscriptSegment::Translation::Kind;
    event.lines = static_cast<int>(ending.lines.size());
    // Pending lines are counted in event.lines alone, so the three counts here can add up to less
    // than the total.
    for (const auto& line : ending.lines) {
        if (line.translation.kind == Kind::done) ++event.captioned;
        if (line.translation.kind == Kind::untranslated) ++event.untranslated;
        if (line.translation.kind == Kind::failed) ++event.failed;
    }
    event.interpreterLines = usage.interpreterLines;
    event.pack = usage.pack;

    event.recognitionMs = Metrics::percentile(metrics.recognitionMs, 0.5);
    event.recognitionP95Ms = Metrics::percentile(metrics.recognitionMs, 0.95);
    event.translationMs = Metrics::percentile(metrics.translationMs, 0.5);
    event.translationP95Ms = Metrics::percentile(metrics.translationMs, 0.95);
    // Without lines these four fields keep their defaults, even if the metrics hold values.
    if (event.lines > 0) {
        auto above = [&](int limit) {
            // The limit itself does not count as above. Times of 2500, 3000, 4000 and 12000 ms
            // give 2 slow and 1 stalled; a stalled translation is also a slow one.
            return static_cast<int>(std::count_if(metrics.translationMs.begin(), metrics.translationMs.end(),
                                                  [limit](int ms) { return ms > limit; }));
        };
        event.slowTranslations = above(kSlowTranslationMs);
        event.stalledTranslations = above(kStalledTranslationMs);
        event.corrected = metrics.corrected;
        event.retried = metrics.retried;
    }
    // From here on, a group of measurements that was not taken leaves its fields at their defaults
    // instead of reporting made-up values.
    if (metrics.conditions) {
        event.onBattery = metrics.conditions->onBattery;
        event.lowPower = metrics.conditions->lowPower;
        event.thermal = std::string(thermalName(metrics.conditions->thermal));
    }
    if (const auto& sound = metrics.sound) {
        event.soundMinutes = sound->minutes;
        event.soundSpeechDown = sound->speechDown;
        event.soundNoiseDown = sound->noiseDown;
        event.soundSnrDb = sound->snrDb;
        event.soundSnrLowDb = sound->snrLowDb;
        event.soundPoorMinutes = sound->poorMinutes;
        event.soundFairMinutes = sound->fairMinutes;
        event.soundNoSignalMinutes = sound->noSignalMinutes;
        event.soundClipMinutes = sound->clipMinutes;
        event.soundHumMinutes = sound->humMinutes;
        event.soundHumHz = sound->humHz;
        event.soundSilentInputMinutes = sound->silentFirstInputMinutes;
        event.soundInputFormat = sound->inputFormat;
    }
    event.recordingFormat = metrics.recordingFormat;
    if (auto memory = MemoryMonitor::summary(metrics.memorySamples, metrics.announcedPressure, physicalMemory)) {
        event.memoryLoadedGB = memory->loadedGB;
        event.memoryPeakGB = memory->peakGB;
        event.memoryEndGB = memory->endGB;
        event.memoryPeakPct = memory->peakPercent;
        event.memoryPressure = std::string(pressureName(memory->worstPressure));
        event.swapPeakGB = memory->swapGB;
    }
    if (auto pace = MemoryMonitor::pace(started, ending.ended, metrics.translationTimed, metrics.recognitionTimed)) {
        event.translationMsFirst15 = pace->translationFirstMs;
        event.translationMsLast15 = pace->translationLastMs;
        event.recognitionMsFirst15 = pace->recognitionFirstMs;
        event.recognitionMsLast15 = pace->recognitionLastMs;
    }
    event.captionLagMs = Metrics::percentile(metrics.captionLagMs, 0.5);
    event.captionLagP95Ms = Metrics::percentile(metrics.captionLagMs, 0.95);
    event.captionStartLagMs = Metrics::percentile(metrics.captionStartLagMs, 0.5);
    return event;
}

}  // namespace cantavo
