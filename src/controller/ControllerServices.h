#pragma once
// What the session controller asks of the application's services that live above it or are not
// in this build: the account, the church groups and their folders, this computer's choices about
// sending sessions, the cleanup of old files, the log uploader, the connectivity watch, the crash
// watch and the send-logs reminder. One small interface each; the application adapts its services
// to them, and `standIns()` stands for every one this build does not have: signed out, one group,
// online, nothing queued, nothing sent on its own.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/InputMode.h"
#include "core/Signal.h"
#include "core/Time.h"
#include "session/Session.h"

namespace cantavo {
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
    // session logs; best effort.
    virtual void sermonPrepSaved(const SermonPrep& prep, const PreparedSermon& prepared,
                                 const std::vector<std::string>& header, Date now,
                                 const std::filesystem::path& folder) = 0;
    // A playlist of two or more items runs.
    virtual void setPlaylistRunning(bool running) = 0;
};

class Connectivity {
public:
    virtual ~Connectivity() = default;
    // Not connected, or requests keep failing.
    virtual bool isOffline() const = 0;
    // Runs the action on the main executor each time this computer is online again.
    virtual void whenOnline(std::function<void()> action) = 0;
    // Notes a failed request; true when the error was a network error.
    virtual bool reportFailure(std::exception_ptr error) = 0;
};

class CrashWatch {
public:
    virtual ~CrashWatch() = default;
    // From now on the watchdog does not relaunch the application.
    virtual void disarm() = 0;
};

class SendLogsReminder {
public:
    virtual ~SendLogsReminder() = default;
    virtual void sessionEnded(double lasted, bool quitting, const std::vector<std::filesystem::path>& files,
                              Date now) = 0;
};

struct Services {
    std::shared_ptr<Account> account;
    std::shared_ptr<Groups> groups;
    std::shared_ptr<SendChoices> sendChoices;
    std::shared_ptr<FileCleanup> cleanup;
    std::shared_ptr<LogUploader> uploader;
    std::shared_ptr<Connectivity> connectivity;
    std::shared_ptr<CrashWatch> crashWatch;
    std::shared_ptr<SendLogsReminder> reminder;

    // Signed out, one group whose documents are `documents`, online, nothing queued, nothing sent
    // on its own, no cleanup; the free space is the disk's.
    static Services standIns(std::filesystem::path documents);
};

}  // namespace cantavo::controller
