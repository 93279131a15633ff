/*
 * Runs the launch sequence and the held quit on the main executor. Launch wires callbacks and
 * outboxes into the shared services before it starts the work that uses them, and spawns the
 * slower parts as tasks. A quit request either lets the application end at once or spawns a task
 * that waits for the controller and then calls the caller's continuation. The handle of that task
 * is what tells a repeated request that finishing is already under way.
 */
#include "app/AppDelegate.h"

#include "app/AppInfo.h"
#include "app/ShellController.h"
#include "checks/Connectivity.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "session/SessionForCorrection.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

Task<void> tellChoices(shell::MacChoices& choices) { co_await choices.tell(); }

Task<void> runQueue(shell::UploadQueue& queue) { co_await queue.run(); }

}  // namespace

AppDelegate::AppDelegate(Environment environment)
    : environment_(std::move(environment)), log_("app", *environment_.log) {}

void AppDelegate::note(const std::string& line) const { log_.notice(line); }

// Being signed in wins over any keyring failure. Without a failure the computer counts as not
// signed in; with one the state is only unknown for now, so the line gives the reason and says
// that another try follows.
std::string AppDelegate::accountLine(bool signedIn, const std::optional<std::string>& keyringFailure) {
    if (signedIn) return "Account: this computer is signed in";
    if (!keyringFailure)
        return "Account: this computer is not signed in; session logs and problem reports cannot be sent";
    return "Account: not signed in for now: the keyring could not be read (" + *keyringFailure +
           "); trying again in 5 minutes. Quitting and reopening Cantavo also tries again.";
}

// Built afresh on each call, so the time and the pack version are those of the moment it is asked
// for. A missing version is sent as empty text and a missing build as "0".
UsageData::AppEvent AppDelegate::launchReport() const {
    const MachineFacts machine = environment_.machine();
    const AppInfo& info = *environment_.info;
    UsageData::AppEvent event;
    event.time = environment_.executor->date();
    event.appVersion = info.shortVersion.value_or("");
    event.build = info.build.value_or("0");
    event.macOS = machine.systemName;
    event.model = machine.model;
    event.memoryGB = machine.memoryGigabytes();
    event.chip = machine.chipName;
    event.performanceCores = machine.performanceCores;
    event.efficiencyCores = machine.efficiencyCores;
    event.gpuCores = machine.gpuCores;
    event.pack = environment_.packs->current()->version;
    return event;
}

void AppDelegate::didFinishLaunching() {
    MainExecutor& executor = *environment_.executor;
    CANTAVO_ASSERT_ON(executor);
    const shell::Services& s = environment_.services;
    Settings& defaults = *environment_.defaults;

    environment_.applyAppearance();
    environment_.activate();
    s.appUpdater->start();
    s.remoteSettings->start();
    // The callback holds copies of the service pointers, not the delegate. It handles later
    // changes; the group active at launch is applied by hand just below.
    s.groups->setOnGroupChange([packs = s.packUpdater, planning = s.planningCenter](const auto& group) {
        packs->useGroup(group);
        planning->groupChanged();
    });
    const auto group = s.groups->activeGroupID();
    // Each group has its own folder under the base cache directory: group "g1" uses base/g1, and
    // no group uses the base itself. This is set before the pack updater starts.
    s.packUpdater->setCacheDirectory(group ? s.packUpdater->baseCacheDirectory() / *group
                                           : s.packUpdater->baseCacheDirectory());
    s.planningCenter->groupChanged();
    s.packUpdater->start();
    spawn(executor, tellChoices(*s.macChoices));
    // Asks again each time the action runs, so the choices are sent only while they still need
    // telling. The executor is captured by reference and must outlive the connectivity service.
    s.connectivity->addOnlineAction([&executor, choices = s.macChoices] {
        if (choices->needsTelling()) spawn(executor, tellChoices(*choices));
    });
    s.usage->registerOutbox();

    SessionLog& log = *environment_.log;
    log.prepareFolder();
    const int moved = SessionLog::moveLogs(environment_.oldLogFolder, environment_.logFolder);
    if (moved > 0)
        note("Moved " + std::to_string(moved) + " logs from Documents to " + environment_.logFolder.string());

    spawn(executor, noteAccount());

    s.logUploader->registerOutbox();
    if (environment_.sessionsForCorrection)
        environment_.sessionsForCorrection->registerOutbox(s.uploadQueue->senders());
    s.logUploader->recoverUnfinished(environment_.crashReports);
    // Comes after the recovery of unfinished logs, so the files in use are asked for once that
    // call has returned, and they are passed to the cleanup with its other settings.
    s.fileCleanup->run(s.logUploader->filesInUse(), {}, executor.date(), defaults);
    // The report maker is set before the send that follows. It captures this delegate, which
    // therefore has to outlive the usage service's use of it.
    s.usage->setLaunchReport([this] { return launchReport(); });
    s.usage->send({});
    spawn(executor, runQueue(*s.uploadQueue));
    s.hourlyCheck->start();
    if (auto line = s.updateReady->afterRelaunch(environment_.info->versionText(), defaults)) note(*line);
    s.speechPreparation->start();
}

// The first read of the device token may wait for the keyring (which may ask for its password):
// it runs away from the main thread, which then finds the token in memory. The token is read
// before the failure, so that a failure this very read causes is told.
Task<void> AppDelegate::noteAccount() {
    // The background work captures only this pointer and touches no member of the delegate.
    shell::Account* account = environment_.services.account;
    auto read = [account] { return account->signedIn(); };
    const bool signedIn = co_await background(read);
    note(accountLine(signedIn, account->keyringFailure()));
}

AppDelegate::Reply AppDelegate::shouldTerminate(std::function<void()> proceed) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // A repeated request keeps nothing of its own: its continuation is dropped, and the first
    // request's is the one called.
    if (finishing_.valid() && !finishing_.isDone()) return Reply::later;
    note("Quit requested");
    environment_.defaults->setDate(kQuitRequestedKey, environment_.executor->date());
    quitting_ = true;
    // With no controller set there is no session to finish. The caller ends the application itself
    // on this reply, as the continuation is not called.
    if (!controller_) return Reply::now;
    finishing_ = spawn(*environment_.executor, finishThenQuit(std::move(proceed)));
    return Reply::later;
}

// The continuation is taken by value so that the coroutine owns it after shouldTerminate has
// returned. It is called last, since it may end the application.
Task<void> AppDelegate::finishThenQuit(std::function<void()> proceed) {
    co_await controller_->finishBeforeQuit();
    note("Quitting");
    proceed();
}

void AppDelegate::willTerminate() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // Listeners are told before the crash watch is disarmed.
    terminating();
    environment_.services.crashWatch->disarm();
}

}  // namespace cantavo
