#include "app/views/Application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/AppRelaunch.h"
#include "app/CantavoApp.h"
#include "app/CrashWatch.h"
#include "app/Housekeeping.h"
#include "app/NoSessionController.h"
#include "app/ShellServices.h"
#include "app/StayAwake.h"
#include "app/views/AppStyle.h"
#include "app/views/EditShortcuts.h"
#include "app/views/MainWindow.h"
#include "app/views/Menus.h"
#include "app/views/QtMainExecutor.h"
#include "app/views/QuitSignals.h"
#include "app/views/WindowRegistry.h"
#include "checks/Connectivity.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "display/WorshipLyricsSource.h"
#include "display/views/DisplayServices.h"
#include "display/views/OverlayControls.h"
#include "display/views/OverlayView.h"
#include "display/views/ProjectorView.h"
#include "language/CurrentLanguagePack.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "session/SessionForCorrection.h"
#include "session/views/QtCorrectionDialogs.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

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
          relaunch_(AppRelaunch::standard(executor_, log_, [this] { requestQuit(); })),
          stayAwake_(executor_, DiagnosticLog("app", log_)),
          properties_(AppProperties::installed()),
          connectivity_(executor_, Connectivity::standard(properties_)),
          worshipLyrics_(defaults),
          displays_(defaults, worshipLyrics_, [this](const std::string& line) { log_.write(line, log_.now()); }),
          dialogs_([this] { return registry_.window("cantavo"); }),
          recoveryScan_(std::move(launch.recoveryScan)) {
        services_.connectivity = &connectivity_;
        services_.crashWatch = &crashWatch_;
        services_.hourlyCheck = &housekeeping_;
        services_.relaunch = &relaunch_;
        SessionForCorrection::Services sending;
        sending.executor = &executor_;
        sending.log = &log_;
        sending.dialogs = &dialogs_;
        sending.outbox = folders::applicationSupport() / "Sessions to Send";
        sending.captionsRunning = [this] { return controller_.isRunning(); };
        sending.lastSessionFiles = [this] { return controller_.lastSessionFiles(); };
        sending.documents = [] { return folders::documents(); };
        // Without the maker's service a session is packed and saved where the operator chooses.
        sending.isConfigured = [] { return false; };
        sending.hasDeviceToken = [] { return false; };
        sending.addJob = [](const std::string&, std::string) {};
        sessions_ = std::make_unique<SessionForCorrection>(std::move(sending));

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
        environment.crashReports = ProcessEntry::crashReportsFolder();
        environment.applyAppearance = [this] { applyAppearance(Appearances::saved(defaults_)); };
        environment.activate = [this] {
            if (QWidget* main = registry_.window("cantavo")) {
                main->raise();
                main->activateWindow();
            }
        };
        delegate_ = std::make_unique<AppDelegate>(std::move(environment));
        app_ = std::make_unique<CantavoApp>(CantavoApp::Environment{&controller_, delegate_.get(), &defaults_,
                                                                    &CurrentLanguagePack::shared(), services_, info_},
                                            std::move(launch.handOver));
        declareScenes();
        quitSignals_ = std::make_unique<QuitSignals>([this] { requestQuit(); });
        QApplication::setQuitOnLastWindowClosed(false);
        lastWindowClosed_ = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [this] { requestQuit(); });
    }
    ~Shell() { QObject::disconnect(lastWindowClosed_); }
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
    MenuActions menuActions() {
        MenuActions actions;
        actions.appName = q(info_.displayName());
        actions.about = [this] {
            QMessageBox::about(registry_.window("cantavo"), "About " + q(info_.displayName()),
                               q(info_.displayName() + " " + info_.versionText().value_or("")));
        };
        // This build has no application updater, language-pack updater or problem reports: their
        // items stay disabled rather than do nothing.
        actions.sendSessionForCorrection = [this] { sessions_->choose(); };
        if (auto url = properties_.string("CVPrivacyPolicyURL"))
            actions.openPrivacyPolicy = [url = *url] { QDesktopServices::openUrl(QUrl(q(url))); };
        actions.openSettings = [this] { registry_.open("settings"); };
        actions.closeWindow = [] {
            if (QWidget* window = QApplication::activeWindow()) window->close();
        };
        actions.minimize = [] {
            if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
        };
        actions.quit = [this] { requestQuit(); };
        actions.windowCommands = [this](QMenu& window) { window.addAction(new OverlayCommand(displays_, &window)); };
        return actions;
    }

    void declareScenes() {
        registry_.declare({"cantavo", q(app_->windowTitle(std::nullopt)), {}, [this]() -> QWidget* {
                               auto* window = new MainWindow;
                               window->setWindowTitle(q(app_->windowTitle(std::nullopt)));
                               buildMenus(*window->menuBar(), menuActions());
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
        // Until the Settings window has its other sections, it holds the appearance choice.
        registry_.declare({"settings", "Settings", QSize(480, 160), [this]() -> QWidget* {
                               auto* settings = new AppearanceSettings(defaults_);
                               settings->setWindowTitle("Settings");
                               settings->setContentsMargins(20, 20, 20, 20);
                               return settings;
                           }});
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
    shell::StandIns standIns_;
    shell::Services services_;
    CrashWatch crashWatch_;
    AppRelaunch relaunch_;
    // Held by the session controller while captions run.
    StayAwake stayAwake_;
    AppProperties properties_;
    // Whether this computer is online; what waits for the internet runs again through it.
    Connectivity connectivity_;
    NoSessionController controller_;
    Housekeeping housekeeping_{executor_, controller_, CurrentLanguagePack::shared()};
    // Stands in for the worship controller's lyric settings until worship mode is part of the program.
    StoredWorshipLyrics worshipLyrics_;
    // Outlives the windows, which hold it.
    DisplayServices displays_;
    WindowRegistry registry_;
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
    QApplication application(argc, argv);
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
