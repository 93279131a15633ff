#pragma once
// What the session controller asks of the application's services that live above it or are not
// in this build: the account, the church groups and their folders, this computer's choices about
// sending sessions, the cleanup of old files, the log uploader, the crash watch, the send-logs
// reminder, the updaters, the privacy agreement, the upload queue and the screenshots. One small interface each; the application adapts its services to them, and
// `standIns()` stands for every one this build does not have: signed out,
// nothing queued, nothing sent on its own, no crash watch, no updaters, no pictures. The church
// groups and the cleanup are the application's own (ControllerStorage.h).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/InputMode.h"
#include "core/Error.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "core/Time.h"
#include "launch/CrashResume.h"
#include "session/Session.h"

namespace cantavo {
class CrashWatch;
struct PreparedSermon;
struct SermonPrep;
}  // namespace cantavo

namespace cantavo::controller {

class Account {
public:
    struct Identity {
        std::string email;
        std::string accountID;
    };
    virtual ~Account() = default;
    // The signed-in account; none when signed out.
    virtual std::optional<Identity> identity() const = 0;
    // This computer's stable identifier, as the service client makes it.
    virtual std::string machineID() const = 0;
};

class Groups {
public:
    // The church group in use changed: the names and ids of the group left and of the new one
    // (empty where the change did not say).
    struct Change {
        std::string from;
        std::string to;
        std::string fromID;
        std::string toID;
    };

    virtual ~Groups() = default;
    // The church group in use; none when this computer has fewer than two.
    virtual std::optional<std::string> activeGroupID() const = 0;
    // The documents folder of the group in use (the application's documents folder without one).
    virtual std::filesystem::path documents() const = 0;
    // The folder name of the group in use; none without one.
    virtual std::optional<std::string> folderName() const = 0;
    // How many church groups this computer has.
    virtual std::size_t count() const = 0;
    // The display name of a group.
    virtual std::string name(const std::string& groupID) const = 0;
    // Calls `changed` on the main executor after every change of the group in use, until the
    // connection goes.
    [[nodiscard]] virtual Connection observe(std::function<void(const Change&)> changed) = 0;
};

// This computer's choices about sending finished sessions to the maker for correction.
class SendChoices {
public:
    virtual ~SendChoices() = default;
    // The session of this input is sent on its own when it stops.
    virtual bool autoSends(InputMode input, bool savesSubtitles) const = 0;
    // The operator declined sending sessions on their own.
    virtual bool autoSendDeclined() const = 0;
};

class FileCleanup {
public:
    virtual ~FileCleanup() = default;
    // Deletes old logs and recordings, keeping the logs and recordings named.
    virtual void run(const std::set<std::string>& keepLogs, const std::set<std::filesystem::path>& keepRecordings,
                     Date now) = 0;
    // Deletes old recordings, keeping the files named.
    virtual void cleanRecordings(const std::set<std::filesystem::path>& keep, Date now) = 0;
    // Free bytes on the disk of `folder`; none when unknown.
    virtual std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) const = 0;
};

// The log uploader's session side, and the recordings its queue still has to send.
class LogUploader {
public:
    virtual ~LogUploader() = default;
    virtual void sessionStarted(const std::optional<std::filesystem::path>& log, Date at,
                                const std::filesystem::path& folder) = 0;
    // What ending a session asks of the uploader.
    virtual Session::Environment::Uploader uploader() = 0;
    // Recordings of sessions queued for correction and not yet sent.
    virtual std::set<std::filesystem::path> queuedRecordings() const = 0;

    // Writes a saved sermon preparation as a log file into `folder` and queues it with the
    // session logs; best effort (an uploader that keeps no copies does nothing).
    virtual void sermonPrepSaved(const SermonPrep&, const PreparedSermon&, const std::vector<std::string>&, Date,
                                 const std::filesystem::path&) {}
    // A playlist of two or more items runs (an uploader that does not hold its uploads for a run
    // does nothing).
    virtual void setPlaylistRunning(bool) {}
};

class CrashWatch {
public:
    virtual ~CrashWatch() = default;
    // Writes the running session's state and starts the watchdog that relaunches the application
    // after a crash. Failures are logged, never thrown.
    virtual void arm(CrashResume::State state) = 0;
    // While armed: writes the state again when more than its time changed.
    virtual void update(CrashResume::State state) = 0;
    // From now on the watchdog does not relaunch the application.
    virtual void disarm() = 0;
};

// The application's crash watch as the controller uses it.
std::shared_ptr<CrashWatch> crashWatchOf(std::shared_ptr<::cantavo::CrashWatch> watch);

class SendLogsReminder {
public:
    virtual ~SendLogsReminder() = default;
    // A session started: a question still shown goes away.
    virtual void sessionStarted() = 0;
    virtual void sessionEnded(double lasted, bool quitting, const std::vector<std::filesystem::path>& files,
                              Date now) = 0;
};

// A service that acts when a session ends: the application updater, the remote settings and the
// language-pack updater each wait while one runs, and so does a switch of church group.
class SessionActivity {
public:
    virtual ~SessionActivity() = default;
    virtual void sessionActive(bool active) = 0;
};

// The privacy agreement the operator accepts before captions start on their own.
class PrivacyAgreement {
public:
    virtual ~PrivacyAgreement() = default;
    // The version accepted on this computer; none before any.
    virtual std::optional<std::string> acceptedVersion() const = 0;
};

// The persistent upload queue, as the quit and the screenshots use it.
class UploadQueue {
public:
    struct Job {
        std::string id;
        std::string kind;  // "log" for a session log
        bool operator==(const Job&) const = default;
    };
    // What became of a job that left the queue: sent, or moved aside after its last failed try.
    enum class Outcome { sent, failed };

    virtual ~UploadQueue() = default;
    // The jobs waiting now, in order.
    virtual std::vector<Job> jobs() const = 0;
    // The outcome of a job that is no longer waiting; none while it waits or when it is unknown.
    virtual std::optional<Outcome> outcome(const std::string& id) const = 0;
    // One pass over the jobs that are due.
    virtual Task<void> run() = 0;
    // Queues a problem report with the files attached.
    virtual void report(const std::string& message, const std::vector<std::filesystem::path>& files) = 0;
};

// Pictures of the application's window or of a screen, saved in the group's "Screenshots" folder.
class Screenshots {
public:
    struct Choice {
        std::string id;
        std::string title;  // "Cantavo window", the screen's name
        bool operator==(const Choice&) const = default;
    };
    // Why a picture could not be taken.
    class Failure : public Error {
    public:
        Failure(std::string description, bool needsPermission, std::optional<std::string> detail = std::nullopt)
            : Error(std::move(description)), needsPermission_(needsPermission), detail_(std::move(detail)) {}
        bool needsPermission() const { return needsPermission_; }
        const std::optional<std::string>& detail() const { return detail_; }

    private:
        bool needsPermission_;
        std::optional<std::string> detail_;
    };

    virtual ~Screenshots() = default;
    virtual std::vector<Choice> choices() const = 0;
    // Saves a JPEG of the choice and gives its file. Throws Failure or Error.
    virtual Task<std::filesystem::path> take(Choice choice, Date at) = 0;
};

struct Services {
    std::shared_ptr<Account> account;
    std::shared_ptr<Groups> groups;
    std::shared_ptr<SendChoices> sendChoices;
    std::shared_ptr<FileCleanup> cleanup;
    std::shared_ptr<LogUploader> uploader;
    std::shared_ptr<CrashWatch> crashWatch;
    std::shared_ptr<SendLogsReminder> reminder;
    // In the order they are told: the application updater, the remote settings, the pack updater,
    // the church groups.
    std::vector<std::shared_ptr<SessionActivity>> updaters;
    // None: the version recorded under "privacyPolicyAccepted" in the settings counts.
    std::shared_ptr<PrivacyAgreement> privacy;
    std::shared_ptr<UploadQueue> uploads;
    std::shared_ptr<Screenshots> screenshots;

    // Signed out, nothing queued, nothing sent on its own, no pictures; no groups and no
    // cleanup, which the application gives.
    static Services standIns();
};

}  // namespace cantavo::controller
