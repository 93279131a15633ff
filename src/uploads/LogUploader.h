#pragma once
// Which of a captioning session's files go to the maker's service, and how: the session log, its
// subtitle companion, the sermon-preparation log and the worship files, each queued as a "log" job
// of the upload queue while this computer's choices allow it, and asked again when the job is sent.
// The sender holds a job back while captions run (during a playlist one small file may go each
// minute), drops a job whose file is gone or whose consent lapsed, masks the home folder and
// uploads the file.
//
// It also marks the running session's log in the settings, so that the next launch can tell a
// session that did not stop and recover its log with the crash reports written since it started.
//
// Main executor only. The file is read and masked away from it: a worship file may hold megabytes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "core/Time.h"
#include "uploads/Outbox.h"

namespace cantavo {

class ApiClient;
class MacChoices;
struct PreparedSermon;
class Settings;
struct SermonPrep;

class LogUploader : public std::enable_shared_from_this<LogUploader> {
public:
    // One file sent under a name of its own (the worship files carry the session's name).
    struct NamedUpload {
        std::filesystem::path path;
        std::string name;
        bool operator==(const NamedUpload&) const = default;
        // {"path": ..., "name": ...}; the reader wants both texts.
        std::string json() const;
        static std::optional<NamedUpload> fromJson(std::string_view text);
    };
    // The worship files of a session folder to send, and the line about them for the log.
    struct WorshipUploads {
        std::vector<NamedUpload> uploads;
        std::optional<std::string> note;
    };
    // A payload's file and the name the service stores it under.
    struct Upload {
        std::filesystem::path url;
        std::string name;
        bool operator==(const Upload&) const = default;
    };

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        std::shared_ptr<MacChoices> choices;
        std::function<bool()> sessionRunning;
        // Adds one job to the upload queue.
        std::function<void(const std::string& kind, std::string payload)> enqueue;
        std::function<std::string()> home;
        std::function<Date()> now;
        // Wakes the upload queue after that many seconds.
        std::function<void(double seconds)> runOutboxLater;
        // The session logs' folder, where a moved log is found by its name.
        std::filesystem::path logsFolder;
        // Writes one line to the session log.
        std::function<void(const std::string& line, Date at)> log;
        // Notes a plain file as uploaded, for the cleanup of old logs.
        std::function<void(const std::string& name, Date at)> noteUploaded;
    };

    static constexpr const char* kKind = "log";
    static constexpr const char* kInProgressKey = "sessionLogInProgress";
    static constexpr const char* kInProgressStartedKey = "sessionLogInProgressStarted";
    static constexpr const char* kInProgressFolderKey = "sessionLogInProgressFolder";
    static constexpr const char* kLastSessionFilesKey = "lastSessionFiles";
    static constexpr std::uint64_t kWorshipLimit = 5'242'880;
    static constexpr const char* kWindowsFile = "worship-windows.jsonl";
    static constexpr const char* kPlanFile = "worship-plan.json";
    static constexpr const char* kMovesFile = "worship-moves.jsonl";
    static constexpr const char* kCrashReportPrefix = "Cantavo-";

    static std::shared_ptr<LogUploader> make(Environment environment);
    LogUploader(const LogUploader&) = delete;
    LogUploader& operator=(const LogUploader&) = delete;

    // Registers the "log" sender, which holds the uploader weakly and sends through `api`. (Problem
    // reports register their own kind beside it.)
    void registerOutbox(Outbox::Senders& senders, const ApiClient& api);

    // ---- A session's life
    void sessionStarted(const std::optional<std::filesystem::path>& log, Date at,
                        const std::optional<std::filesystem::path>& folder);
    void sessionEnded(const std::vector<std::filesystem::path>& files, const std::optional<std::filesystem::path>& log,
                      const std::vector<NamedUpload>& worship);
    // The last session's files that still exist.
    std::vector<std::filesystem::path> lastSessionFiles() const;
    // The names of the log files the cleanup must keep.
    std::set<std::string> filesInUse() const;
    // Queues the given files of the last session; how many jobs were added.
    int sendLastSession(const std::vector<std::filesystem::path>& files);
    // Writes the saved sermon preparation into `folder` and queues it; none when it could not be
    // written.
    std::optional<std::filesystem::path> sermonPrepSaved(const SermonPrep& prep, const PreparedSermon& prepared,
                                                         const std::vector<std::string>& header, Date now,
                                                         const std::filesystem::path& folder);
    // A playlist of more than one item is loaded.
    void setPlaylistRunning(bool running) { playlistRunning_ = running; }
    bool playlistRunning() const { return playlistRunning_; }

    // ---- A session that did not stop
    // Turns the session still marked as running into the last session, with the crash reports
    // written since it started; the files it remembered (none when there was nothing to recover).
    std::vector<std::filesystem::path> recoverUnfinished(const std::filesystem::path& crashReportsFolder);
    // This application's crash reports in `folder` modified at or after `since`, by name.
    static std::vector<std::filesystem::path> crashReports(Date since, const std::filesystem::path& folder);
    // `files`, then the crash reports of the last day not already among them.
    static std::vector<std::filesystem::path> withRecentCrashReports(const std::vector<std::filesystem::path>& files,
                                                                     const std::filesystem::path& folder, Date now);

    // ---- Sending
    static WorshipUploads worshipUploads(const std::optional<std::filesystem::path>& folder,
                                         const std::optional<std::filesystem::path>& log, std::uint64_t limit);
    // A "log" payload: a named upload's JSON, or else a path (a moved log found in `logsFolder`).
    static Upload upload(std::string_view payload, const std::filesystem::path& logsFolder);
    // A session log or subtitle companion given by path: what may go while a playlist runs.
    static bool isSmallSessionFile(std::string_view payload);
    bool sendsWhileCaptionsRun(std::string_view payload);
    // The sender of "log" jobs. Throws Outbox::NotNow while the job must wait for Stop, and the
    // upload's error when it failed.
    Task<void> sendLog(std::string payload, ApiClient api);
    // Whether, within `timeout`, no "log" job created at or after `queuedSince` is left.
    Task<bool> waitForUploads(Date queuedSince, Seconds timeout, std::function<std::vector<Outbox::Job>()> jobs,
                              Seconds poll);

    // Reads a file to send: its bytes, or none when it is not a regular file that can be read (a
    // FIFO or a device would block or never end).
    static std::optional<std::string> readRegularFile(const std::filesystem::path& path);

private:
    explicit LogUploader(Environment environment);
    void queue(const std::vector<NamedUpload>& uploads);
    void runOutbox(double after);
    void log(const std::string& line) const;
    Date now() const;

    Environment environment_;
    bool playlistRunning_ = false;
    std::optional<Date> lastPlaylistUpload_;
    std::optional<Date> scheduledOutboxRun_;
};

}  // namespace cantavo
