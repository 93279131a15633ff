#pragma once
// What the shell needs of the application's long-lived services: the updates of the application
// and its language pack, the publisher's remote settings, the church groups, Planning Center, this
// computer's choices and account, the uploads and usage data, the health watch, the preparation of
// the enhanced speech engine, the crash watch, the relaunch and the stream feed. One small
// interface each, in a namespace of their own so that the services themselves keep their names;
// the edge of the application adapts each service to its interface. The connectivity watch is
// given as it is. `StandIns` stands for every service this build does not have: application updates
// never arrive, signed out, no log uploads. The church groups and the cleanup are the application's
// own (ShellStorage.h), and so are the upload queue, this computer's choices and the usage reporter
// (ShellUploads.h), and the language-pack updater and the remote settings (ShellUpdates.h).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Task.h"
#include "core/Time.h"
#include "uploads/Outbox.h"
#include "uploads/UsageData.h"

namespace cantavo {

class Connectivity;
class CrashWatch;
class Settings;
class ShellController;

namespace shell {

class AppUpdater {
public:
    virtual ~AppUpdater() = default;
    virtual void start() = 0;
    virtual void checkForUpdates() = 0;  // the menu's check, with its own alerts
};

class UpdateReady {
public:
    virtual ~UpdateReady() = default;
    // The log line of an update that was expected to install at this launch; none otherwise.
    // `running` is "<version> (<build>)" of this executable, when known.
    virtual std::optional<std::string> afterRelaunch(const std::optional<std::string>& running, Settings& defaults) = 0;
    // Run just before an update reopens the application.
    virtual void setBeforeRelaunch(std::function<void()> action) = 0;
};

class RemoteSettings {
public:
    virtual ~RemoteSettings() = default;
    virtual void start() = 0;  // adopts the cached settings and starts the online check
};

class GroupStore {
public:
    virtual ~GroupStore() = default;
    // The church group in use; none when this computer has fewer than two.
    virtual std::optional<std::string> activeGroupID() const = 0;
    virtual std::string groupName(const std::string& groupID) const = 0;
    // Called with the new group (or none) when the group in use changes.
    virtual void setOnGroupChange(std::function<void(const std::optional<std::string>&)> hook) = 0;
};

class PackUpdater {
public:
    virtual ~PackUpdater() = default;
    virtual std::filesystem::path baseCacheDirectory() const = 0;  // the packs of the whole computer
    virtual void setCacheDirectory(std::filesystem::path folder) = 0;
    virtual void useGroup(const std::optional<std::string>& groupID) = 0;
    virtual void start() = 0;
    virtual void checkFromMenu() = 0;  // the menu's check, with its alert
};

class PlanningCenterSync {
public:
    virtual ~PlanningCenterSync() = default;
    virtual void groupChanged() = 0;
};

// This computer's consents as told to the maker's service.
class MacChoices {
public:
    virtual ~MacChoices() = default;
    virtual Task<void> tell() = 0;
    virtual bool needsTelling() const = 0;
};

class Account {
public:
    virtual ~Account() = default;
    virtual bool signedIn() = 0;  // a device token could be read
    // Why the last read of the token from the keyring failed, when it did.
    virtual std::optional<std::string> keyringFailure() const = 0;
};

class UsageReporter {
public:
    virtual ~UsageReporter() = default;
    virtual void registerOutbox() = 0;
    // The builder of the launch report, sent with the first events while usage data is shared.
    virtual void setLaunchReport(std::function<UsageData::AppEvent()> builder) = 0;
    virtual void send(std::vector<UsageData::Event> events) = 0;
};

class LogUploader {
public:
    virtual ~LogUploader() = default;
    virtual void registerOutbox() = 0;
    // Handles the session log still marked as in progress, when the last session did not stop.
    virtual void recoverUnfinished(const std::filesystem::path& crashReports) = 0;
    virtual std::set<std::string> filesInUse() const = 0;  // log file names the cleanup keeps
    virtual void reportProblem(const std::optional<std::string>& prefill) = 0;
};

// The persistent upload queue.
class UploadQueue {
public:
    virtual ~UploadQueue() = default;
    virtual Outbox::Senders& senders() = 0;
    virtual Task<void> run() = 0;  // one pass over the due jobs
};

class FileCleanup {
public:
    virtual ~FileCleanup() = default;
    virtual void run(const std::set<std::string>& keepLogs, const std::set<std::filesystem::path>& keepRecordings,
                     Date now, Settings& defaults) = 0;
};

class HourlyCheck {
public:
    virtual ~HourlyCheck() = default;
    virtual void start() = 0;
};

class SpeechPreparation {
public:
    virtual ~SpeechPreparation() = default;
    virtual bool start() = 0;  // prepares the enhanced speech engine in the background
};

class CrashWatch {
public:
    virtual ~CrashWatch() = default;
    virtual void disarm() = 0;  // the application ends normally: no crash to resume
};

// The application's crash watch as the shell uses it; the watch outlives what this gives.
std::unique_ptr<CrashWatch> crashWatchOf(cantavo::CrashWatch& watch);

class AppRelaunch {
public:
    virtual ~AppRelaunch() = default;
    // Run just before the application reopens itself.
    virtual void setSaveChoices(std::function<void()> action) = 0;
};

class StreamFeedService {
public:
    virtual ~StreamFeedService() = default;
    virtual void attach(ShellController& source) = 0;
};

// The services the shell is given, each for the life of the application.
struct Services {
    AppUpdater* appUpdater = nullptr;
    UpdateReady* updateReady = nullptr;
    RemoteSettings* remoteSettings = nullptr;
    GroupStore* groups = nullptr;
    PackUpdater* packUpdater = nullptr;
    PlanningCenterSync* planningCenter = nullptr;
    MacChoices* macChoices = nullptr;
    Account* account = nullptr;
    UsageReporter* usage = nullptr;
    LogUploader* logUploader = nullptr;
    UploadQueue* uploadQueue = nullptr;
    FileCleanup* fileCleanup = nullptr;
    cantavo::Connectivity* connectivity = nullptr;  // whether this computer is online
    HourlyCheck* hourlyCheck = nullptr;
    SpeechPreparation* speechPreparation = nullptr;
    CrashWatch* crashWatch = nullptr;
    AppRelaunch* relaunch = nullptr;
    StreamFeedService* streamFeed = nullptr;
};

// Every service this build lacks, doing nothing: see the top of this file.
class StandIns {
public:
    StandIns();
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // All of them but the connectivity watch, the church groups, the cleanup, this computer's
    // choices, the usage reporter, the upload queue, the language-pack updater and the remote
    // settings, which the caller gives; the caller replaces the ones it has.
    Services services();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
}  // namespace cantavo
