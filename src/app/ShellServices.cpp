/*
 * Gives the shell an inert implementation of each service this build lacks, and wraps the real
 * crash watch for the one call the shell makes of it. StandIns owns the inert objects through its
 * Impl, and services() hands out plain pointers to them in a Services struct. The caller then
 * overwrites the fields it has real services for, before the shell uses the struct. The inert
 * objects keep no state, so calling them in a different order or repeatedly changes nothing.
 */
#include "app/ShellServices.h"

#include "launch/CrashWatch.h"

namespace cantavo::shell {
namespace {

// No updater runs, so no update ever arrives.
struct NoAppUpdater final : AppUpdater {
    void start() override {}
    void checkForUpdates() override {}
};
struct NoUpdateReady final : UpdateReady {
    std::optional<std::string> afterRelaunch(const std::optional<std::string>&, Settings&) override {
        return std::nullopt;
    }
    // The action is dropped unrun, so nothing that must happen may depend on it.
    void setBeforeRelaunch(std::function<void()>) override {}
};
struct NoPlanningCenter final : PlanningCenterSync {
    void groupChanged() override {}
};
struct SignedOut final : Account {
    bool signedIn() override { return false; }
    // Together with signedIn() being false, this reads as a computer that simply has no token, not
    // as a keyring that could not be read.
    std::optional<std::string> keyringFailure() const override { return std::nullopt; }
};
struct NoLogUploads final : LogUploader {
    void registerOutbox() override {}
    void recoverUnfinished(const std::filesystem::path&) override {}
    // An empty set holds no log file back from the cleanup.
    std::set<std::string> filesInUse() const override { return {}; }
    void reportProblem(const std::optional<std::string>&) override {}
};
struct NoHourlyCheck final : HourlyCheck {
    void start() override {}
};
// No enhanced speech engine runs here.
struct NoSpeechPreparation final : SpeechPreparation {
    bool start() override { return false; }
};
struct NoCrashWatch final : CrashWatch {
    void disarm() override {}
};
struct NoRelaunch final : AppRelaunch {
    void setSaveChoices(std::function<void()>) override {}
};
struct NoStreamFeed final : StreamFeedService {
    void attach(ShellController&) override {}
};

// Inside this namespace a bare CrashWatch means the shell's interface, so the real watch is always
// written cantavo::CrashWatch. Destroying this adapter does not disarm the watch; only an explicit
// disarm() does.
class QuitDisarms final : public CrashWatch {
public:
    explicit QuitDisarms(cantavo::CrashWatch& watch) : watch_(watch) {}
    void disarm() override { watch_.disarm(); }

private:
    cantavo::CrashWatch& watch_;
};

}  // namespace

struct StandIns::Impl {
    NoAppUpdater appUpdater;
    NoUpdateReady updateReady;
    NoPlanningCenter planningCenter;
    SignedOut account;
    NoLogUploads logUploader;
    NoHourlyCheck hourlyCheck;
    NoSpeechPreparation speechPreparation;
    NoCrashWatch crashWatch;
    NoRelaunch relaunch;
    NoStreamFeed streamFeed;
};

std::unique_ptr<CrashWatch> crashWatchOf(cantavo::CrashWatch& watch) { return std::make_unique<QuitDisarms>(watch); }

StandIns::StandIns() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because the unique_ptr needs the full type to delete it.
StandIns::~StandIns() = default;

// Repeated calls give pointers to the same objects, valid only while this StandIns lives. Fields
// not set below stay null and must be filled before they are used.
Services StandIns::services() {
    Impl& i = *impl_;
    Services services;
    services.appUpdater = &i.appUpdater;
    services.updateReady = &i.updateReady;
    services.planningCenter = &i.planningCenter;
    services.account = &i.account;
    services.logUploader = &i.logUploader;
    services.hourlyCheck = &i.hourlyCheck;
    services.speechPreparation = &i.speechPreparation;
    services.crashWatch = &i.crashWatch;
    services.relaunch = &i.relaunch;
    services.streamFeed = &i.streamFeed;
    return services;
}

}  // namespace cantavo::shell
