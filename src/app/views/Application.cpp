#include "app/views/Application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/AppRelaunch.h"
#include "app/CantavoApp.h"
#include "app/Housekeeping.h"
#include "app/ShellController.h"
#include "app/ShellServices.h"
#include "app/ShellStorage.h"
#include "app/ShellUpdates.h"
#include "app/ShellUploads.h"
#include "app/views/AccountServices.h"
#include "app/views/AppStyle.h"
#include "app/views/ApplicationObject.h"
#include "app/views/ContentView.h"
#include "app/views/EditShortcuts.h"
#include "app/views/MainWindow.h"
#include "app/views/Menus.h"
#include "app/views/QtMainExecutor.h"
#include "app/views/QuitSignals.h"
#include "app/views/WindowRegistry.h"
#include "assembly/EngineAssembly.h"
#include "audio/AudioPermissions.h"
#include "audio/MediaPlayer.h"
#include "checks/AlertSound.h"
#include "checks/Connectivity.h"
#include "checks/IdleStopWatch.h"
#include "checks/InputAlarmWatch.h"
#include "checks/InterfaceHelp.h"
#include "checks/views/IdleStopNotice.h"
#include "checks/views/InputAlarmBar.h"
#include "checks/views/SoundCheckView.h"
#include "checks/views/SoundGuideView.h"
#include "controller/CantavoViewModel.h"
#include "controller/ControllerLinks.h"
#include "controller/ControllerServices.h"
#include "controller/ControllerStorage.h"
#include "controller/ControllerUploads.h"
#include "controller/WorshipControl.h"
#include "core/Folders.h"
#include "core/PostBack.h"
#include "core/Settings.h"
#include "display/StreamFeedState.h"
#include "display/WorshipLyricsSource.h"
#include "display/views/DisplayServices.h"
#include "display/views/OverlayControls.h"
#include "display/views/OverlayView.h"
#include "display/views/ProjectorControls.h"
#include "display/views/ProjectorView.h"
#include "display/views/StreamFeedControls.h"
#include "engines/EnhancedSpeechHealth.h"
#include "feed/StreamFeedRelay.h"
#include "feed/StreamFeedService.h"
#include "feed/views/StreamFeedRelayControls.h"
#include "language/CurrentLanguagePack.h"
#include "language/PackKeys.h"
#include "launch/CrashWatch.h"
#include "launch/StayAwake.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "platform/audio/PulseAudio.h"
#include "platform/system/MachineFacts.h"
#include "scripture/BibleLibrary.h"
#include "scripture/views/BibleQueueView.h"
#include "scripture/views/BibleVerseDisplay.h"
#include "sermon/SermonPrepPanelRows.h"
#include "sermon/views/SermonPrepPanel.h"
#include "service/UserAccount.h"
#include "session/SessionForCorrection.h"
#include "session/views/QtCorrectionDialogs.h"
#include "settings/FileCleanup.h"
#include "settings/GroupFolder.h"
#include "settings/GroupStore.h"
#include "settings/MacChoices.h"
#include "settings/PackUpdater.h"
#include "settings/RemoteSettings.h"
#include "settings/views/PackUpdateAlert.h"
#include "uploads/LogUploader.h"
#include "settings/views/SettingsView.h"
#include "uploads/Outbox.h"
#include "uploads/PrivacyAgreement.h"
#include "uploads/SendLogsReminder.h"
#include "uploads/UsageReporter.h"
#include "worship/control/WorshipController.h"
#include "uploads/views/PrivacyAgreementSheet.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The session controller as the shell sees it.
class SessionShell final : public ShellController {
public:
    void use(std::shared_ptr<CantavoViewModel> model) { model_ = std::move(model); }
    CantavoViewModel& model() const { return *model_; }
    void release() { model_.reset(); }

    bool isRunning() const override { return model_ && model_->isRunning(); }
    void watchInputDevices() override { model_->watchInputDevices(); }
    LaunchOptions currentChoices() const override { return model_->currentChoices(); }
    void apply(const LaunchOptions& options) override { model_->apply(options); }
    void resumeAfterCrash(const CrashResume::Decision& decision, bool byWatchdog) override {
        model_->resumeAfterCrash(decision, byWatchdog);
    }
    Task<void> finishBeforeQuit() override { return model_->finishBeforeQuit(); }
    std::vector<TranscriptSegment> transcriptLines() const override {
        return model_ ? model_->segments() : std::vector<TranscriptSegment>{};
    }
    std::optional<std::string> captionNotice() const override {
        return model_ ? model_->captionNotice() : std::nullopt;
    }
    bool worshipOn() const override { return model_ && model_->worshipOn(); }
    std::vector<std::vector<std::string>> shownLyrics() const override {
        return model_ ? model_->shownLyrics() : std::vector<std::vector<std::string>>{};
    }
    std::vector<std::filesystem::path> lastSessionFiles() const override {
        return model_ ? model_->lastSessionFiles() : std::vector<std::filesystem::path>{};
    }

private:
    std::shared_ptr<CantavoViewModel> model_;
};

// The shell's attach of the stream feed: the feed reads the session controller behind the shell.
class StreamFeedAttach final : public shell::StreamFeedService {
public:
    StreamFeedAttach(std::unique_ptr<cantavo::StreamFeedService>& feed, SessionShell& controller)
        : feed_(feed), controller_(controller) {}
    void attach(ShellController&) override { feed_->attach(controller_.model()); }

private:
    std::unique_ptr<cantavo::StreamFeedService>& feed_;
    SessionShell& controller_;
};

// Reads the controller and the services again after each change of the stream feed, for as long as
// the view lives.
void refreshOnChange(ContentView* view, const StreamFeedState& feed) {
    auto watch = std::make_shared<Connection>(feed.changed.connect([view = QPointer<ContentView>(view)] {
        if (!view) return;
        QMetaObject::invokeMethod(
            view,
            [view] {
                if (view) view->refresh();
            },
            Qt::QueuedConnection);
    }));
    QObject::connect(view, &QObject::destroyed, [watch] { watch->disconnect(); });
}

// What the main window asks and says, with the upload queue's texts, the connectivity and this
// computer's choices and the send-logs reminder answered by the application's own; the rest as
// `base` answers it.
class UploadWindowServices final : public mainwindow::WindowServices {
public:
    UploadWindowServices(std::unique_ptr<WindowServices> base, std::shared_ptr<Outbox> outbox,
                         std::shared_ptr<MacChoices> choices, std::shared_ptr<SendLogsReminder> reminder,
                         const Connectivity& connectivity, PrivacyAgreement& privacy)
        : base_(std::move(base)),
          outbox_(std::move(outbox)),
          choices_(std::move(choices)),
          reminder_(std::move(reminder)),
          connectivity_(connectivity),
          privacy_(privacy) {
        watches_.push_back(privacy.acceptedVersionChanged().connect([this](const auto&) { changed.emit(); }));
        watches_.push_back(base_->changed.connect([this] { changed.emit(); }));
        watches_.push_back(reminder_->isDueChanged().connect([this](bool) { changed.emit(); }));
        watches_.push_back(outbox_->changed.connect([this] { changed.emit(); }));
        watches_.push_back(choices_->changed.connect([this] { changed.emit(); }));
        watches_.push_back(connectivity.networkConnectedChanged.connect([this](bool) { changed.emit(); }));
        watches_.push_back(connectivity.requestsFailingChanged.connect([this](bool) { changed.emit(); }));
    }
    ~UploadWindowServices() override {
        for (auto& watch : watches_) watch.disconnect();
    }

    std::optional<std::string> waitingText(bool online, bool sessionRunning) const override {
        return outbox_->waitingText(online, sessionRunning);
    }
    std::optional<std::string> lastUploadMessage() const override { return outbox_->lastMessage(); }
    bool lastUploadMessageIsFailure() const override { return outbox_->lastMessageIsFailure(); }
    void clearUploadMessage() override { outbox_->setLastMessage(std::nullopt, false); }
    bool online() const override { return connectivity_.online(); }
    // The publisher's message and the notice of a too old version, from the remote settings.
    void useRemoteSettings(std::shared_ptr<RemoteSettings> remote) {
        remote_ = std::move(remote);
        watches_.push_back(remote_->changed.connect([this] { changed.emit(); }));
    }
    std::optional<RemoteMessage> remoteMessage() const override {
        if (!remote_) return base_->remoteMessage();
        const auto& message = remote_->message();
        if (!message) return std::nullopt;
        return RemoteMessage{message->id, message->text, message->url};
    }
    bool updateRequired() const override { return remote_ ? remote_->updateRequired() : base_->updateRequired(); }
    void dismissRemoteMessage() override {
        if (remote_) remote_->dismissMessage();
        else base_->dismissRemoteMessage();
    }
    void checkForUpdates() override { base_->checkForUpdates(); }
    std::optional<std::string> updateVersion() const override { return base_->updateVersion(); }
    bool installStarted() const override { return base_->installStarted(); }
    std::optional<Date> installsAt() const override { return base_->installsAt(); }
    void restartNow() override { base_->restartNow(); }
    bool asksOperator() const override { return choices_->asksOperator(); }
    void answerSending(SendChoice choice) override {
        choices_->setAutoSend(choice == SendChoice::allowed ? MacChoices::AutoSend::allowed
                                                            : MacChoices::AutoSend::declined);
    }
    void questionShown() override { choices_->questionShown(); }
    mainwindow::AutoSendAnswer autoSends(InputMode, bool savesSubtitles) const override {
        using Answer = mainwindow::AutoSendAnswer;
        switch (choices_->autoSends(savesSubtitles)) {
            case MacChoices::Answer::yes: return Answer::sends;
            case MacChoices::Answer::signedOut: return Answer::notSignedIn;
            case MacChoices::Answer::subtitlesOff: return Answer::subtitlesOff;
            case MacChoices::Answer::declined: return Answer::declined;
            case MacChoices::Answer::notAsked: return Answer::notAsked;
            default: return Answer::notOffered;
        }
    }
    bool reminderShows() const override { return reminder_->shows(); }
    void answerReminder(ReminderAnswer answer, Date now) override {
        switch (answer) {
            case ReminderAnswer::turnOn: reminder_->answered(SendLogsReminder::Answer::turnOn, now); break;
            case ReminderAnswer::notNow: reminder_->answered(SendLogsReminder::Answer::notNow, now); break;
            case ReminderAnswer::dontAskAgain: reminder_->answered(SendLogsReminder::Answer::dontAskAgain, now); break;
        }
    }
    std::optional<std::string> acceptedPrivacyVersion() const override { return privacy_.acceptedVersion(); }
    bool wantsSignIn(bool sessionRunning) const override { return base_->wantsSignIn(sessionRunning); }
    std::string groupName(const std::string& groupID) const override { return base_->groupName(groupID); }
    void reportProblem() override { base_->reportProblem(); }

private:
    std::unique_ptr<WindowServices> base_;
    std::shared_ptr<Outbox> outbox_;
    std::shared_ptr<MacChoices> choices_;
    std::shared_ptr<SendLogsReminder> reminder_;
    const Connectivity& connectivity_;
    std::shared_ptr<RemoteSettings> remote_;
    PrivacyAgreement& privacy_;
    std::vector<Connection> watches_;
};

// Keeps a connection for as long as the widget lives.
void holdWhileAlive(QWidget* widget, Connection connection) {
    auto held = std::make_shared<Connection>(std::move(connection));
    QObject::connect(widget, &QObject::destroyed, [held] { held->disconnect(); });
}

// Everything the running application holds, made once the Qt application object exists and
// ended before it goes.
class Shell {
public:
    Shell(ProcessEntry::Launch launch, Settings& defaults)
        : defaults_(defaults),
          log_(SessionLog::shared()),
          info_(AppInfo::running()),
          services_(standIns_.services()),
          crashWatch_(CrashWatch::standard(executor_, log_)),
          quitDisarms_(shell::crashWatchOf(crashWatch_)),
          relaunch_(AppRelaunch::standard(executor_, log_, [this] { requestQuit(); })),
          stayAwake_(executor_, DiagnosticLog("app", log_)),
          properties_(AppProperties::installed()),
          connectivity_(executor_, Connectivity::standard(properties_)),
          worship_(WorshipController::make(executor_, defaults)),
          worshipControl_(std::make_shared<controller::WorshipControl>(worship_)),
          feedAttach_(streamFeed_, controller_),
          displays_(defaults, *worship_, [this](const std::string& line) { log_.write(line, log_.now()); }),
          dialogs_([this] { return registry_.window("cantavo"); }),
          recoveryScan_(std::move(launch.recoveryScan)) {
        services_.connectivity = &connectivity_;
        services_.groups = shellGroups_.get();
        services_.fileCleanup = shellCleanup_.get();
        groups_.setAlert(
            [this](const std::string& message, const std::string& informative) { showAlert(message, informative); });
        services_.crashWatch = quitDisarms_.get();
        services_.hourlyCheck = &housekeeping_;
        services_.relaunch = &relaunch_;
        services_.streamFeed = &feedAttach_;
        accounts_ = makeAccounts();
        services_.account = &accounts_->shellAccount();
        makeUploads();
        makeUpdates();
        auto windowServices = std::make_unique<UploadWindowServices>(
            mainwindow::WindowServices::standIn([this](const std::string& id) { return groups_.groupName(id); },
                                                [this](bool sessionRunning) {
                                                    return accounts_->wantsSignIn(sessionRunning);
                                                }),
            outbox_, macChoices_, reminder_, connectivity_, *privacy_);
        windowServices->useRemoteSettings(remoteSettings_);
        windowServices_ = std::move(windowServices);
        accountWatch_ = accounts_->account().changed.connect([this] { windowServices_->changed.emit(); });
        SessionForCorrection::Services sending;
        sending.executor = &executor_;
        sending.log = &log_;
        sending.dialogs = &dialogs_;
        sending.outbox = folders::applicationSupport() / "Sessions to Send";
        sending.captionsRunning = [this] { return controller_.isRunning(); };
        sending.lastSessionFiles = [this] { return controller_.lastSessionFiles(); };
        sending.documents = [] { return GroupFolder::documents(); };
        // Without the maker's service a session is packed and saved where the operator chooses.
        sending.isConfigured = [] { return false; };
        sending.hasDeviceToken = [] { return false; };
        sending.addJob = [](const std::string&, std::string) {};
        sessions_ = std::make_unique<SessionForCorrection>(std::move(sending));
        controller_.use(makeViewModel());
        makeInputWatches();
        followControllerInDisplays();

        AppDelegate::Environment environment;
        environment.executor = &executor_;
        environment.defaults = &defaults_;
        environment.log = &log_;
        environment.packs = &CurrentLanguagePack::shared();
        environment.services = services_;
        environment.sessionsForCorrection = sessions_.get();
        environment.info = &info_;
        environment.logFolder = SessionLog::defaultFolder();
        environment.oldLogFolder = SessionLog::oldFolder();
        environment.crashReports = CrashResume::reportsFolder();
        environment.applyAppearance = [this] { applyAppearance(Appearances::saved(defaults_)); };
        environment.activate = [this] {
            if (QWidget* main = registry_.window("cantavo")) {
                main->raise();
                main->activateWindow();
            }
        };
        delegate_ = std::make_unique<AppDelegate>(std::move(environment));
        relay_ = makeRelay();
        streamFeed_ = makeStreamFeed();
        app_ = std::make_unique<CantavoApp>(CantavoApp::Environment{&controller_, delegate_.get(), &defaults_,
                                                                    &CurrentLanguagePack::shared(), services_, info_},
                                            std::move(launch.handOver));
        declareScenes();
        quitSignals_ = std::make_unique<QuitSignals>([this] { requestQuit(); });
        QApplication::setQuitOnLastWindowClosed(false);
        lastWindowClosed_ = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [this] { requestQuit(); });
    }
    ~Shell() {
        QObject::disconnect(lastWindowClosed_);
        accountWatch_.disconnect();
        // The windows go first, then the work running away from the main thread (engine loads
        // among it) finishes or is cancelled and joined, and only then the controller and its
        // engines go.
        registry_.closeAll();
        executor_.endWorkElsewhere(std::chrono::seconds(30));
        // The stream feed stops reading the controller before the controller goes.
        streamFeed_.reset();
        relay_.reset();
        bibleQueue_.reset();
        sermonPrep_.reset();
        displayWatch_.clear();
        controller_.release();
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    int run() {
        executor_.post([this] {
            delegate_->didFinishLaunching();
            registry_.open("cantavo");
        });
        return QApplication::exec();
    }

private:
    std::shared_ptr<CantavoViewModel> makeViewModel() {
        std::shared_ptr<sound::SoundServer> server;
        try {
            // The shell's own connection, which ends with it.
            pulse_ = pulse::Context::connect();
            server = pulse_;
        } catch (const std::exception& error) {
            DiagnosticLog("app", log_).error(std::string("No sound server: ") + error.what());
        }
        const MachineFacts machine = MachineFacts::read();
        CantavoViewModel::Context context{
            executor_,
            defaults_,
            log_,
            CurrentLanguagePack::shared(),
            permissions_,
            speechHealth_,
            connectivity_,
            server,
            AudioInputs::live(server),
            machine.memoryGigabytes(),
            machine.memoryBytes,
            controllerServices(),
            worshipControl_,
            [this] { return engines_.loads(); },
        };
        // Media-file sessions play through one player over the shell's connection (none: a media
        // session is refused with the reason); the shell holds it past the controller.
        mediaPlayer_ = std::make_shared<MediaPlayer>(executor_, pulse_);
        context.mediaPlayer = mediaPlayer_;
        context.mediaDuration = [player = mediaPlayer_] { return player->duration(); };
        context.verseDisplay = verseDisplay_;
        context.appVersion = info_.shortVersion.value_or("?");
        context.documents = folders::documents();
        // The program's own image, given outright: the library's test of the process name fails in a
        // program started as the relaunch and the crash watchdog start it, by its own path.
        context.builtInBible = BibleLibrary::builtInImage();
        context.logsFolder = SessionLog::defaultFolder();
        context.sessionEnvironment.sendUsage = [reporter =
                                                    usageReporter_](std::vector<UsageData::SessionEvent> events) {
            reporter->send(std::vector<UsageData::Event>(events.begin(), events.end()));
        };
        context.loadUsage = [reporter = usageReporter_](LoadEvent load) { reporter->send({std::move(load)}); };
        context.sessionEnvironment.sendForCorrection =
            [this](std::filesystem::path folder, std::vector<std::filesystem::path> recorded, bool includeRecording) {
                return sessions_->sendAutomatically(std::move(folder), std::move(recorded), includeRecording);
            };
        // The shell's stay-awake hold, which outlives the controller.
        context.surroundings.stayAwake = std::shared_ptr<StayAwake>(std::shared_ptr<void>(), &stayAwake_);
        // The crash-resume state records which display windows are open.
        context.surroundings.worship = worshipControl_;
        context.surroundings.projector = &displays_.state;
        context.surroundings.overlay = &displays_.overlay;
        context.surroundings.windowPlacement = [this] { return displays_.windowPlacement(); };
        soundServer_ = server;
        inputs_ = context.inputs;
        memoryGB_ = context.memoryGB;
        auto model = CantavoViewModel::make(std::move(context));
        bibleQueue_ = controller::bibleQueueLink(model);
        sermonPrep_ = controller::sermonPrepLink(model);
        return model;
    }

    // The maker's service, the device token and the sign-in.
    std::unique_ptr<AccountServices> makeAccounts() {
        AccountServices::Environment environment;
        environment.executor = &executor_;
        environment.defaults = &defaults_;
        environment.log = &log_;
        environment.connectivity = &connectivity_;
        environment.properties = &properties_;
        environment.tellChoices = [this] { spawn(executor_, services_.macChoices->tell()); };
        environment.sendHeldLaunchEvent = [this] {
            if (usageReporter_->hasLaunchReport()) usageReporter_->send({});
        };
        environment.bringToFront = [this] {
            if (QWidget* main = registry_.window("cantavo")) {
                main->raise();
                main->activateWindow();
            }
        };
        return std::make_unique<AccountServices>(std::move(environment));
    }

    // The upload queue, this computer's choices, the privacy agreement and the usage reporter, and
    // the shell's view of them.
    void makeUploads() {
        const ApiClient api = accounts_->api();
        auto line = [this](const std::string& text) { log_.write(text, log_.now()); };
        MacChoices::Environment choices;
        choices.executor = &executor_;
        choices.defaults = &defaults_;
        // The publisher's remote settings, made just after, may switch uploads off; a change of beta
        // applies the edition in effect again.
        choices.remoteAllows = [this](std::string_view flag) { return !remoteSettings_ || remoteSettings_->allows(flag); };
        choices.betaChanged = [this](bool) {
            if (remoteSettings_) remoteSettings_->applyBeta();
        };
        // Asked on the main thread, where the first read of the token must not wait for the keyring:
        // until that read is done, this computer counts as signed out.
        choices.signedIn = [this, configured = api.isConfigured()] {
            return configured && accounts_->holdsToken().value_or(false);
        };
        choices.privacyAccepted = [this] { return privacy_ && privacy_->isCurrent(); };
        choices.hello = MacChoices::helloThrough(api);
        choices.log = line;
        macChoices_ = MacChoices::make(std::move(choices));
        privacy_ = std::make_unique<PrivacyAgreement>(
            defaults_, [choices = macChoices_] { return choices->sessionLogs(); }, line);

        Outbox::Environment queue;
        queue.executor = &executor_;
        queue.folder = folders::applicationSupport() / "Outbox";
        queue.connectivity = &accounts_->network();
        queue.log = line;
        outbox_ = Outbox::make(std::move(queue));

        UsageReporter::Environment usage;
        usage.executor = &executor_;
        usage.choices = macChoices_;
        usage.enqueue = [outbox = std::weak_ptr<Outbox>(outbox_)](std::string batch) {
            if (auto queue = outbox.lock()) queue->add(UsageReporter::kKind, std::move(batch));
        };
        usage.sendEvents = [api](std::string batch) { return api.sendEvents(std::move(batch)); };
        usageReporter_ = UsageReporter::make(std::move(usage));

        spawn(executor_, afterFirstTokenRead(api.tokens.load, usageReporter_, macChoices_));

        makeLogUploads(api);

        shellQueue_ = shell::uploadQueueOf(outbox_);
        shellChoices_ = shell::macChoicesOf(macChoices_);
        shellUsage_ = shell::usageReporterOf(usageReporter_, outbox_);
        services_.uploadQueue = shellQueue_.get();
        services_.macChoices = shellChoices_.get();
        services_.usage = shellUsage_.get();
        services_.logUploader = shellLogs_.get();
    }

    // The session-log uploader over the queue, and the send-logs reminder that sends through it.
    void makeLogUploads(const ApiClient& api) {
        LogUploader::Environment logs;
        logs.executor = &executor_;
        logs.defaults = &defaults_;
        logs.choices = macChoices_;
        // The controller keeps the group store's flag equal to its own running state.
        logs.sessionRunning = [this] { return groups_.sessionActive(); };
        logs.enqueue = [outbox = std::weak_ptr<Outbox>(outbox_)](const std::string& kind, std::string payload) {
            if (auto queue = outbox.lock()) queue->add(kind, std::move(payload));
        };
        logs.home = [] { return folders::home().string(); };
        logs.runOutboxLater = [this, outbox = std::weak_ptr<Outbox>(outbox_)](double seconds) {
            spawn(executor_, wakeLater(outbox, Seconds(seconds)));
        };
        logs.logsFolder = SessionLog::defaultFolder();
        logs.log = [this](const std::string& line, Date at) { log_.write(line, at); };
        logs.noteUploaded = [this](const std::string& name, Date at) { FileCleanup::noteUploaded(name, at, defaults_); };
        logUploader_ = LogUploader::make(std::move(logs));
        shellLogs_ = shell::logUploaderOf(logUploader_, [this, api] {
            logUploader_->registerOutbox(outbox_->senders(), api);
        });

        SendLogsReminder::Environment reminder;
        reminder.executor = &executor_;
        reminder.defaults = &defaults_;
        reminder.choices = macChoices_;
        reminder.privacyAccepted = [this] { return privacy_ && privacy_->isCurrent(); };
        reminder.sendLastSession = [uploader = std::weak_ptr<LogUploader>(logUploader_)](
                                       const std::vector<std::filesystem::path>& files) {
            if (auto self = uploader.lock()) self->sendLastSession(files);
        };
        reminder.log = [this](const std::string& line) { log_.write(line, log_.now()); };
        reminder_ = std::make_shared<SendLogsReminder>(std::move(reminder));
    }

    static Task<void> wakeLater(std::weak_ptr<Outbox> outbox, Seconds delay) {
        co_await sleepFor(delay);
        if (auto queue = outbox.lock()) co_await queue->run();
    }

    // The language-pack updater and the publisher's remote settings, and the shell's view of them.
    void makeUpdates() {
        const ApiClient api = accounts_->api();
        auto line = [this](const std::string& text) { log_.write(text, log_.now()); };
        auto online = [this] { return connectivity_.online(); };
        auto onlineAgain = [this](std::function<void()> action) { connectivity_.addOnlineAction(std::move(action)); };
        CurrentLanguagePack& packs = CurrentLanguagePack::shared();
        const std::string publicKey = packkeys::publishingKey(properties_);

        PackUpdater::Environment updates;
        updates.executor = &executor_;
        updates.manifestURL = PackUpdater::configuredManifestURL(properties_);
        updates.cacheDirectory = folders::applicationSupport() / "Packs";
        updates.publicKey = publicKey;
        updates.appVersion = LanguagePack::appVersion();
        updates.session = api.session;
        updates.authorization = api.tokens.load;
        updates.deviceToken = api.tokens.load;
        if (api.isConfigured()) updates.accountManifestURL = api.request("v1/packs/manifest", "GET").url;
        updates.isSignedIn = [this, configured = api.isConfigured()] {
            return configured && accounts_->holdsToken().value_or(false);
        };
        updates.isOnline = online;
        updates.reportFailure = [this](const std::exception& error) { connectivity_.reportFailure(error); };
        updates.active = [&packs] { return packs.current(); };
        updates.install = [&packs](const LanguagePack& pack, bool realigning) {
            return packs.install(pack, LanguagePack::appVersion(), realigning);
        };
        updates.dropDownloaded = [&packs] { return packs.withdraw({packs.current()->label()}) != nullptr; };
        updates.log = line;
        updates.addOnlineAction = onlineAgain;
        updates.alert = [this](const PackUpdater::Message& message) {
            showPackUpdateAlert(message, registry_.window("cantavo"));
        };
        packUpdater_ = PackUpdater::make(std::move(updates));

        // The application updater's beta channel and its background check are not part of the
        // program yet.
        RemoteSettings::Application application{&executor_, packUpdater_.get(), &packs, LanguagePack::appVersion(),
                                                nullptr, nullptr, line};
        RemoteSettings::Environment remote;
        remote.executor = &executor_;
        remote.url = RemoteSettings::configuredURL(properties_);
        remote.cacheFile = folders::applicationSupport() / "settings.json";
        remote.publicKey = publicKey;
        remote.appVersion = LanguagePack::appVersion();
        remote.isBeta = [this] { return macChoices_->publisher() && macChoices_->publisher()->beta; };
        remote.session = api.session;
        remote.defaults = &defaults_;
        remote.isOnline = online;
        remote.apply = [application](const RemoteSettings::Settings& settings, bool beta) {
            RemoteSettings::applyToApp(settings, beta, application);
        };
        remote.log = line;
        remote.addOnlineAction = onlineAgain;
        remoteSettings_ = RemoteSettings::make(std::move(remote));

        shellPacks_ = shell::packUpdaterOf(packUpdater_);
        shellRemote_ = shell::remoteSettingsOf(remoteSettings_);
        services_.packUpdater = shellPacks_.get();
        services_.remoteSettings = shellRemote_.get();
    }

    // One check of the language-pack updater, its outcome unused (the hourly pass's).
    static Task<void> quietPackCheck(std::shared_ptr<PackUpdater> updater) {
        if (updater) co_await updater->check();
    }

    // The first read of the device token, away from the main thread. Until it is done the launch
    // finds this computer signed out; once a token is found, what the launch held back goes as
    // after a sign-in: the launch's usage event, and this computer's choices told.
    static Task<void> afterFirstTokenRead(std::function<std::optional<std::string>()> load,
                                          std::weak_ptr<UsageReporter> reporter, std::weak_ptr<MacChoices> choices) {
        if (!load) co_return;
        auto read = [load] { return load().has_value(); };
        const bool signedIn = co_await background(read);
        if (!signedIn) co_return;
        if (auto usage = reporter.lock(); usage && usage->hasLaunchReport()) usage->send({});
        if (auto told = choices.lock()) co_await told->tell();
    }

    // The services this build has none of, with the crash watch, the church groups, the cleanup
    // of old files and the uploads.
    controller::Services controllerServices() {
        auto services = controller::Services::standIns();
        // A running session keeps its resume state fresh and its watchdog armed through the shell's
        // crash watch, which outlives the controller.
        services.crashWatch =
            controller::crashWatchOf(std::shared_ptr<CrashWatch>(std::shared_ptr<void>(), &crashWatch_));
        services.account = accounts_->controllerAccount();
        services.groups = controller::groupsOf(groups_);
        services.cleanup = controller::fileCleanupOf(defaults_, log_);
        services.updaters.push_back(controller::sessionActivityOf(remoteSettings_));
        services.updaters.push_back(controller::sessionActivityOf(packUpdater_));
        services.updaters.push_back(controller::sessionActivityOf(groups_));
        services.sendChoices = controller::sendChoicesOf(macChoices_);
        services.uploader = controller::logUploaderOf(logUploader_, macChoices_);
        services.reminder = controller::sendLogsReminderOf(reminder_);
        services.privacy = controller::privacyAgreementOf(*privacy_);
        services.uploads = controller::uploadQueueOf(outbox_);
        return services;
    }

    // One of the group store's alerts, on the main window.
    void showAlert(const std::string& message, const std::string& informative) {
        auto* box = new QMessageBox(registry_.window("cantavo"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setTextFormat(Qt::PlainText);
        box->setText(q(message));
        box->setInformativeText(q(informative));
        box->setEscapeButton(box->addButton("OK", QMessageBox::AcceptRole));
        box->open();
    }

    std::unique_ptr<StreamFeedService> makeStreamFeed() {
        StreamFeedService::Environment environment;
        environment.executor = &executor_;
        environment.defaults = &defaults_;
        environment.worship = worship_.get();
        environment.relay = relay_.get();
        return std::make_unique<StreamFeedService>(std::move(environment));
    }

    // The phones relay over the maker's service, switched off for the quit and back on at the
    // next launch.
    std::unique_ptr<StreamFeedRelay> makeRelay() {
        const ApiClient api = accounts_->api();
        const auto addresses = StreamFeedRelayAddresses::configured(properties_);
        StreamFeedRelay::Environment environment;
        environment.executor = &executor_;
        environment.defaults = &defaults_;
        environment.access = StreamFeedRelay::liveAccess(
            api, addresses.has_value(), [this] { return accounts_->holdsToken(); },
            [this] { return accounts_->tokenReadFailure(); });
        environment.transport = std::make_shared<LiveStreamFeedTransport>(api, executor_);
        environment.addresses = addresses;
        environment.log = [this](const std::string& line) { log_.write(line, log_.now()); };
        environment.willTerminate = &delegate_->terminating;
        return std::make_unique<StreamFeedRelay>(std::move(environment));
    }

    // The local feed's panel with the phones relay's right below it.
    QWidget* makeFeedPanel() {
        auto* panel = new QWidget;
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new StreamFeedControls(*streamFeed_, panel));
        UserAccount& account = accounts_->account();
        StreamFeedRelayControls::Account watched;
        watched.changed = &account.changed;
        watched.identity = [&account]() -> std::optional<std::string> {
            const auto& identity = account.identity();
            if (!identity) return std::nullopt;
            return identity->accountID + "\n" + identity->email + "\n" +
                   std::to_string(identity->signedIn.time_since_epoch().count());
        };
        column->addWidget(new StreamFeedRelayControls(*relay_, std::move(watched), panel));
        return panel;
    }

    // The input warning and the idle stop watch the session controller on the main executor for the
    // life of the application; their bars attach them when the main window first shows them.
    void makeInputWatches() {
        std::shared_ptr<MediaPlayer> player;
        if (pulse_) player = std::make_shared<MediaPlayer>(executor_, pulse_);
        auto alert =
            std::make_shared<AlertSound>(AlertSound::installedFile(), std::move(player), [] { QApplication::beep(); });
        inputAlarm_ = std::make_unique<InputAlarmWatch>(executor_, defaults_, log_);
        idleStop_ = std::make_unique<IdleStopWatch>(
            executor_, defaults_, log_,
            IdleStopNotice::desktop(std::move(alert), [this] { return registry_.window("cantavo"); }));
    }

    // The notice bars and the sound check views of the main window, over the controller's one sound check.
    void addInputCheckViews(WindowContext& context) {
        std::weak_ptr<InputChecksController> checks = controller_.model().inputChecks();
        SoundCheck& sound = controller_.model().soundCheck();
        auto clock = [this] { return executor_.date(); };
        context.panels.idleStopNotice = [this, checks, clock] { return new IdleStopNotice(*idleStop_, checks, clock); };
        context.panels.inputAlarmBar = [this, checks] { return new InputAlarmBar(*inputAlarm_, checks); };
        context.panels.soundGuide = [&sound, clock](QWidget* parent) {
            return new SoundGuideView(sound, clock, parent);
        };
        context.panels.soundCheck = [&sound, clock, url = InterfaceHelp::focusriteURL(properties_)](QWidget* parent) {
            return new SoundCheckView(sound, clock, url, parent);
        };
    }

    // The sidebar's sermon prep panel, over the controller's prep and the language pack in use.
    void addSermonPrepPanel(WindowContext& context) {
        context.panels.sermonPrep = [this]() -> QWidget* {
            SermonPrepSurroundings surroundings;
            surroundings.languagePack = [] { return CurrentLanguagePack::shared().current(); };
            surroundings.now = [this] { return executor_.date(); };
            // A new pack is told on the thread that installed it: the panel hears of it on the main
            // thread, and not at all once it stopped listening.
            surroundings.observe = [this](std::function<void()> changed) {
                auto main = std::make_shared<PostBack>(executor_);
                auto pack = std::make_shared<Connection>(CurrentLanguagePack::shared().didChange().connect(
                    [posts = main->handle(), changed = std::move(changed)] { posts.post(changed); }));
                return Connection([pack, main] {
                    pack->disconnect();
                    main->cancel();
                });
            };
            return new SermonPrepPanel(*sermonPrep_, std::move(surroundings));
        };
    }

    // The projector's and the subtitle overlay's panels, over the one set of display services.
    void addDisplayPanels(WindowContext& context) {
        context.panels.displaysCount = [this]() -> QWidget* { return new ConnectedDisplaysCount(displays_); };
        context.panels.projector = [this]() -> QWidget* {
            return new ProjectorControls(displays_, {[this] { registry_.open(ProjectorView::kId); },
                                                     [this] { registry_.dismiss(ProjectorView::kId); }});
        };
        context.panels.overlay = [this]() -> QWidget* {
            auto* controls = new OverlayControls(displays_);
            const auto& running = controller_.model().isRunningProperty();
            controls->setSessionRunning(running.get());
            holdWhileAlive(controls, running.changed.connect([controls = QPointer<OverlayControls>(controls)](bool on) {
                if (controls) controls->setSessionRunning(on);
            }));
            return controls;
        };
    }

    QWidget* makeContentView() {
        WindowContext context{controller_.model(), executor_, defaults_, *windowServices_,
                              soundServer_,        inputs_,   memoryGB_};
        addInputCheckViews(context);
        addSermonPrepPanel(context);
        addDisplayPanels(context);
        context.actions.openSettings = [this] { registry_.open("settings"); };
        context.actions.windowTitle = [this](const std::optional<std::string>& input) {
            return app_->windowTitle(input);
        };
        context.actions.documents = [] { return GroupFolder::documents(); };
        context.actions.cleanRecordings = [this] { controller_.model().cleanRecordings(); };
        context.actions.countRecordings = [] {
            return std::optional<std::uint64_t>(static_cast<std::uint64_t>(FileCleanup::recordingsBytes()));
        };
        context.actions.windowIsOpen = [this](const std::string& id) { return registry_.isOpen(id); };
        context.actions.openWindow = [this](const std::string& id) { registry_.open(id); };
        context.actions.dismissWindow = [this](const std::string& id) { registry_.dismiss(id); };
        context.actions.coverProjector = [this] {
            if (!displays_.projectorCover.isCovering()) displays_.projectorCover.enter();
        };
        context.actions.writeLog = [this](const std::string& line) { log_.write(line, log_.now()); };
        context.panels.bibleQueue = [this](QWidget* parent) -> QWidget* {
            return new BibleQueueView(*bibleQueue_, defaults_, displays_.state, *verseDisplay_, *streamFeed_, parent);
        };
        context.actions.feedViewers = [this] {
            return streamFeedPanel::viewers(streamFeed_->isOn(), streamFeed_->status());
        };
        context.panels.feed = [this]() -> QWidget* { return makeFeedPanel(); };
        context.panels.feedViewers = [this]() -> QWidget* { return new StreamFeedViewersCount(*streamFeed_); };
        context.panels.signInSheet = [this](QWidget* parent, bool sessionRunning) {
            return accounts_->makeSheet(parent, sessionRunning, [this] { requestQuit(); });
        };
        context.panels.privacySheet = [this](QWidget* parent) -> QDialog* {
            return new PrivacyAgreementSheet(*privacy_, macChoices_, executor_, PrivacyPolicy::url(properties_),
                                             [this] { requestQuit(); }, parent);
        };
        auto* view = new ContentView(std::move(context));
        refreshOnChange(view, *streamFeed_);
        return view;
    }

    MenuActions menuActions() {
        MenuActions actions;
        actions.appName = q(info_.displayName());
        actions.about = [this] {
            QMessageBox::about(registry_.window("cantavo"), "About " + q(info_.displayName()),
                               q(info_.displayName() + " " + info_.versionText().value_or("")));
        };
        // This build has no application updater or problem reports: their items stay disabled
        // rather than do nothing.
        actions.checkForPackUpdate = [this] { packUpdater_->checkFromMenu(); };
        actions.sendSessionForCorrection = [this] { sessions_->choose(); };
        if (auto url = PrivacyPolicy::url(properties_))
            actions.openPrivacyPolicy = [url = *url] { QDesktopServices::openUrl(QUrl(q(url))); };
        actions.openSettings = [this] { registry_.open("settings"); };
        actions.closeWindow = [] {
            if (QWidget* window = QApplication::activeWindow()) window->close();
        };
        actions.minimize = [] {
            if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
        };
        actions.quit = [this] { requestQuit(); };
        actions.windowCommands = [this](QMenu& window) {
            window.addAction(new ProjectorCommand(displays_, &window));
            window.addAction(new OverlayCommand(displays_, &window));
        };
        return actions;
    }

    void declareScenes() {
        registry_.declare({"cantavo", q(app_->windowTitle(std::nullopt)), {}, [this]() -> QWidget* {
                               auto* window = new MainWindow;
                               window->setWindowTitle(q(app_->windowTitle(std::nullopt)));
                               buildMenus(*window->menuBar(), menuActions());
                               window->setCentralWidget(makeContentView());
                               QObject::connect(window, &MainWindow::appeared, window,
                                                [this] { app_->mainWindowAppeared(); });
                               return window;
                           }});
        const QSize display(1280, 720);
        registry_.declare({ProjectorView::kId, ProjectorView::kTitle, display, [this]() -> QWidget* {
                               auto* view = new ProjectorView(displays_);
                               view->setContent(projectorContent());
                               return view;
                           }});
        for (OverlayRendering rendering : {OverlayRendering::fill, OverlayRendering::key}) {
            const bool fill = rendering == OverlayRendering::fill;
            registry_.declare({fill ? OverlayView::kId : OverlayView::kKeyId,
                               fill ? OverlayView::kTitle : OverlayView::kKeyTitle, display,
                               [this, rendering]() -> QWidget* {
                                   auto* view = new OverlayView(displays_, rendering);
                                   view->setContent(overlayContent());
                                   return view;
                               }});
        }
        displays_.openWindow = [this](const std::string& id) { registry_.open(id); };
        displays_.dismissWindow = [this](const std::string& id) { registry_.dismiss(id); };
        // Once a quit was requested the overlay windows closing do not reopen each other.
        displays_.quitting = [this] { return delegate_->isQuitting(); };
        registry_.declare({"worship-songs", "Songs", QSize(1400, 860), nullptr});
        registry_.declare({"acknowledgements", "Acknowledgements", QSize(720, 640), nullptr});
        registry_.declare({"settings", "Settings", QSize(520, 640), [this]() -> QWidget* {
                               SettingsView::Environment settings;
                               settings.defaults = &defaults_;
                               settings.choices = macChoices_;
                               settings.account = &accounts_->account();
                               settings.connectivity = &accounts_->network();
                               settings.agreement = privacy_.get();
                               settings.groups = &groups_;
                               settings.appearancePicker = [this] { return new AppearanceSettings(defaults_); };
                               // The enhanced engine has no backend here: its loaded choice stays unknown.
                               settings.relaunch = [this] { relaunch_.now(); };
                               settings.policyURL = PrivacyPolicy::url(properties_);
                               return new SettingsView(std::move(settings));
                           }});
    }

    // The open display windows show what the controller holds now: they are given it again whenever
    // the lines, the running state, the caption language (the notice's) or worship mode's state change.
    void followControllerInDisplays() {
        CantavoViewModel& model = controller_.model();
        displayWatch_.push_back(model.transcriptChanged.connect([this] { showInDisplays(); }));
        displayWatch_.push_back(model.isRunningProperty().changed.connect([this](bool) { showInDisplays(); }));
        displayWatch_.push_back(
            model.targetLanguageProperty().changed.connect([this](TargetLanguage) { showInDisplays(); }));
        // Worship mode's lyrics on screen change with its own state.
        displayWatch_.push_back(worship_->stateChanged.connect([this] { showInDisplays(); }));
    }

    void showInDisplays() {
        if (auto* projector = qobject_cast<ProjectorView*>(registry_.window(ProjectorView::kId)))
            projector->setContent(projectorContent());
        for (const char* id : {OverlayView::kId, OverlayView::kKeyId}) {
            if (auto* overlay = qobject_cast<OverlayView*>(registry_.window(id))) overlay->setContent(overlayContent());
        }
    }

    // What the projector shows now, from the session controller's plain values.
    ProjectorView::Content projectorContent() const {
        auto content = CantavoApp::projectorContent(controller_);
        return {std::move(content.segments), std::move(content.notice), std::move(content.lyrics)};
    }

    // What the subtitle overlay windows show now.
    OverlayView::Content overlayContent() const {
        auto content = CantavoApp::overlayContent(controller_);
        return {std::move(content.segments), std::move(content.notice), std::move(content.lyrics)};
    }

    void requestQuit() {
        if (ending_) return;
        if (delegate_->shouldTerminate([this] { end(); }) == AppDelegate::Reply::now) end();
    }

    void end() {
        if (ending_) return;
        ending_ = true;
        delegate_->willTerminate();
        QCoreApplication::exit(0);
    }

    QtMainExecutor executor_;
    Settings& defaults_;
    SessionLog& log_;
    AppInfo info_;
    // This computer's church groups: the folder the documents go to follows the group in use.
    GroupStore groups_{executor_, defaults_, log_};
    std::unique_ptr<shell::GroupStore> shellGroups_ = shell::groupStoreOf(groups_);
    std::unique_ptr<shell::FileCleanup> shellCleanup_ = shell::fileCleanupOf(log_);
    shell::StandIns standIns_;
    shell::Services services_;
    CrashWatch crashWatch_;
    std::unique_ptr<shell::CrashWatch> quitDisarms_;
    AppRelaunch relaunch_;
    // Held by the session controller while captions run.
    StayAwake stayAwake_;
    AppProperties properties_;
    // Whether this computer is online; what waits for the internet runs again through it.
    Connectivity connectivity_;
    // The maker's service and this computer's account at it.
    std::unique_ptr<AccountServices> accounts_;
    Connection accountWatch_;
    // The uploads: what this computer agreed to, the queue and the usage reporter over it.
    std::shared_ptr<MacChoices> macChoices_;
    std::unique_ptr<PrivacyAgreement> privacy_;
    std::shared_ptr<Outbox> outbox_;
    std::shared_ptr<UsageReporter> usageReporter_;
    std::unique_ptr<shell::UploadQueue> shellQueue_;
    std::unique_ptr<shell::MacChoices> shellChoices_;
    std::unique_ptr<shell::UsageReporter> shellUsage_;
    // The language pack's updates and the publisher's remote settings.
    std::shared_ptr<PackUpdater> packUpdater_;
    std::shared_ptr<RemoteSettings> remoteSettings_;
    std::unique_ptr<shell::PackUpdater> shellPacks_;
    std::unique_ptr<shell::RemoteSettings> shellRemote_;
    std::shared_ptr<LogUploader> logUploader_;
    std::unique_ptr<shell::LogUploader> shellLogs_;
    std::shared_ptr<SendLogsReminder> reminder_;
    AudioPermissions permissions_;
    EnhancedSpeechHealth speechHealth_{DiagnosticLog("engines", log_)};
    // This computer's engines, loaded as the session controller's choices first need each; they
    // outlive the controller that uses them.
    EngineAssembly engines_{executor_, defaults_};
    std::shared_ptr<pulse::Context> pulse_;
    std::shared_ptr<MediaPlayer> mediaPlayer_;
    std::shared_ptr<sound::SoundServer> soundServer_;
    AudioInputs inputs_;
    int memoryGB_ = 0;
    // The full-screen verse display the live verse goes on.
    std::shared_ptr<BibleVerseDisplay> verseDisplay_ = std::make_shared<BibleVerseDisplay>(
        defaults_, [this](const std::string& line) { log_.write(line, log_.now()); });
    // The verse panel's view of the session controller; it holds the controller, so it is let go just
    // before the controller is.
    std::unique_ptr<BibleQueueController> bibleQueue_;
    // The sermon prep panel's view of the controller, let go with the verse panel's.
    std::unique_ptr<SermonPrepController> sermonPrep_;
    // What the window asks and says; made once the account exists.
    std::unique_ptr<mainwindow::WindowServices> windowServices_;
    SessionShell controller_;
    Housekeeping housekeeping_{executor_, controller_, CurrentLanguagePack::shared(),
                               [this](PingEvent ping) {
                                   if (usageReporter_) usageReporter_->send({std::move(ping)});
                               },
                               [this] { return quietPackCheck(packUpdater_); }};
    // Worship mode: its one controller for the life of the application, and the session
    // controller's way to it.
    std::shared_ptr<WorshipController> worship_;
    std::shared_ptr<controller::WorshipControl> worshipControl_;
    // The local stream feed of the projector picture, started and stopped by its switch; it reads
    // the session controller once the main window first appears.
    // The phones relay; the stream feed attaches it to the same content.
    std::unique_ptr<StreamFeedRelay> relay_;
    std::unique_ptr<StreamFeedService> streamFeed_;
    StreamFeedAttach feedAttach_;
    // Outlives the windows, which hold it.
    DisplayServices displays_;
    WindowRegistry registry_;
    // The controller's changes that the display windows follow.
    std::vector<Connection> displayWatch_;
    // Go before the registry their alerts ask for the main window through.
    std::unique_ptr<InputAlarmWatch> inputAlarm_;
    std::unique_ptr<IdleStopWatch> idleStop_;
    QtCorrectionDialogs dialogs_;
    std::unique_ptr<SessionForCorrection> sessions_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<CantavoApp> app_;
    std::unique_ptr<QuitSignals> quitSignals_;
    std::jthread recoveryScan_;
    QMetaObject::Connection lastWindowClosed_;
    bool ending_ = false;
};

}  // namespace

int runApplication(ProcessEntry::Launch launch, int& argc, char** argv, Settings& defaults) {
    ApplicationObject application(argc, argv);
    QApplication::setApplicationName("Cantavo");
    QApplication::setApplicationVersion(q(AppInfo::running().shortVersion.value_or("")));
    EditShortcuts::install();
    int status = 0;
    {
        Shell shell(std::move(launch), defaults);
        status = shell.run();
    }
    DiagnosticLog("app").notice("Cantavo quit");
    SessionLog& log = SessionLog::shared();
    log.snapshot(log.now(), SessionLog::environment());
    log.waitUntilIdle();
    return status;
}

}  // namespace cantavo
