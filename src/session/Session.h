#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/InputMode.h"
#include "audio/MediaTimeline.h"
#include "core/Task.h"
#include "core/Time.h"
#include "engines/SpeechEngine.h"
#include "engines/TranslationEngine.h"
#include "language/Languages.h"
#include "log/SessionLog.h"
#include "session/SubtitleCompanion.h"
#include "session/Transcript.h"
#include "uploads/LogUploader.h"
#include "uploads/UsageData.h"

namespace cantavo {

// One captioning session from Start until its files are written and handed on. Made by the
// session controller at Start; ended once, by end() or abandon(), on the main executor.
//
// Ending a session, in order: take the final lines, report the usage event, write the SRT file
// and its companion into the session folder, note in the session log whether the session's files
// will be uploaded, close the log with its summary, hand the log, the companion and the worship
// files to the log uploader, clean up old files, and send the session for correction when asked.
class Session {
public:
    // The services a session calls, given at construction.
    struct Environment {
        // What ending a session asks of the log uploader.
        struct Uploader {
            // Whether this computer may send the session's files, and if not, why not.
            enum class Answer { switchedOffRemotely, signedOut, turnedOff, undecided, yes };
            // One file to upload under a name, and a session folder's worship files for the log.
            using NamedUpload = LogUploader::NamedUpload;
            using WorshipUploads = LogUploader::WorshipUploads;

            std::function<Answer()> sessionFiles;
            std::function<WorshipUploads(const std::filesystem::path& folder,
                                         const std::optional<std::filesystem::path>& log, std::uint64_t limit)>
                worshipUploads;
            // Remembers the session's files (and queues them when sending is allowed).
            std::function<void(const std::vector<std::filesystem::path>& files,
                               const std::optional<std::filesystem::path>& log,
                               const std::vector<NamedUpload>& worship)>
                sessionEnded;
            // The names of the files the cleanup must keep.
            std::function<std::set<std::string>()> filesInUse;
        };

        SessionLog* log = nullptr;
        Uploader uploader;
        // The session folder: the documents folder, "<yyyy-MM-dd HHmm> <label>".
        std::function<std::filesystem::path(Date started, const std::string& label)> subtitlesFolder;
        std::function<void(std::vector<UsageData::SessionEvent> events)> sendUsage;
        // Deletes old logs and recordings, keeping the logs named.
        std::function<void(const std::set<std::string>& keepLogs)> cleanUp;
        std::function<Task<void>(std::filesystem::path folder, std::vector<std::filesystem::path> recordedForSending,
                                 bool includeRecording)>
            sendForCorrection;
    };

    // What the usage event reports.
    struct Usage {
        InputMode input = InputMode::microphone;
        SourceLanguage from = SourceLanguage::korean;
        TargetLanguage to = TargetLanguage::english;
        SpeechEngine speech = SpeechEngine::standard;
        TranslationEngine translation = TranslationEngine::standard;
        std::string pack;
        int interpreterLines = 0;
        UsageData::SessionMetrics metrics;
        // Whether the enhanced engine's last load put its models on the GPU (the model loader's
        // enhancedOnGPU()); none before any load.
        std::optional<bool> speechOnGPU;
    };

    // What the controller hands over at Stop.
    struct Ending {
        Date ended;
        std::vector<TranscriptSegment> lines;
        MediaTimeline::Map timeline;  // no anchors for an audio input
        SubtitleCompanion::Session companion;
        bool savesSubtitles = true;
        Usage usage;
        bool sendsForCorrection = false;
        // Recordings made only so that the session could be sent; deleted once it is packed.
        std::vector<std::filesystem::path> recordedForSending;
    };

    struct Outcome {
        std::optional<std::filesystem::path> subtitles;
        std::optional<std::filesystem::path> companionFile;
        std::optional<std::string> subtitleError;  // for the operator, when the SRT file was not saved
    };

    // Lets the last translations arrive and gives the transcript's lines.
    using Settle = std::function<Task<std::vector<TranscriptSegment>>()>;

    // The largest worship file sent with a session.
    static constexpr std::uint64_t kWorshipUploadLimit = 5'242'880;

    // `label` names the source (a media title, say); it is made safe as a file name here.
    Session(Date started, const std::string& label, SessionLog::LogRef log, Environment environment);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Date started() const { return started_; }
    const std::string& label() const { return label_; }
    const SessionLog::LogRef& log() const { return log_; }
    // The closed log and the companion file handed to the uploader (those that exist).
    const std::vector<std::filesystem::path>& endedFiles() const { return endedFiles_; }
    const std::vector<std::filesystem::path>& endedWorshipFiles() const { return endedWorshipFiles_; }

    // Ends the session. Never throws.
    Task<Outcome> end(Ending ending, Settle settle = nullptr);
    // Ends a session whose audio source failed to start: closes the log without a summary and
    // tells the uploader; nothing is written or sent.
    void abandon();

    // The usage event of a session that ended with these lines.
    static UsageData::SessionEvent usageEvent(Date started, const Ending& ending, std::optional<bool> loadedOnGPU,
                                              std::uint64_t physicalMemory);
    // The session-log line that says whether the session's files are sent.
    static std::string uploadDecisionLine(Environment::Uploader::Answer answer);

private:
    Outcome saveSubtitles(const std::vector<TranscriptSegment>& lines, const MediaTimeline::Map& timeline,
                          const SubtitleCompanion::Session& companion);
    void note(const std::string& line);
    std::optional<std::filesystem::path> logURL() const;

    Date started_;
    std::string label_;
    SessionLog::LogRef log_;
    Environment environment_;
    std::vector<std::filesystem::path> endedFiles_;
    std::vector<std::filesystem::path> endedWorshipFiles_;
};

}  // namespace cantavo
