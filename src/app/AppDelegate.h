#pragma once
// The application's launch and quit: once the application has started, the long-lived services
// start in a fixed order and the first lines of the app log are written; a request to quit is
// held until the running session has stopped and finished and the session logs had their chance
// to upload.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/ShellServices.h"
#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "log/DiagnosticLog.h"
#include "platform/system/MachineFacts.h"
#include "uploads/UsageData.h"

namespace cantavo {

class CurrentLanguagePack;
class SessionForCorrection;
class SessionLog;
class Settings;
class ShellController;
struct AppInfo;

class AppDelegate {
public:
    static constexpr std::string_view kQuitRequestedKey = "appQuitRequested";

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        SessionLog* log = nullptr;
        const CurrentLanguagePack* packs = nullptr;
        shell::Services services;
        SessionForCorrection* sessionsForCorrection = nullptr;
        const AppInfo* info = nullptr;
        // The Logs folder, and the one logs were kept in before.
        std::filesystem::path logFolder;
        std::filesystem::path oldLogFolder;
        std::filesystem::path crashReports;
        // What the windowing side does: apply the saved appearance; bring the application forward.
        std::function<void()> applyAppearance;
        std::function<void()> activate;
        std::function<MachineFacts()> machine = [] { return MachineFacts::read(); };
    };

    // Whether the application may end now, or later, once the finishing is done.
    enum class Reply { now, later };

    explicit AppDelegate(Environment environment);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; once, on the main executor. Tasks it starts run after it returns.
    void didFinishLaunching();
    // A request to quit (the Quit command, the last window closing, a termination signal).
    // `proceed` is called on the main executor once a `later` reply may end the application.
    // A request while one is being finished waits for that one.
    Reply shouldTerminate(std::function<void()> proceed);
    // The application ends normally; `terminating` is told first.
    void willTerminate();
    Signal<> terminating;

    // Set by the main window when it shows; none until then.
    void setController(ShellController* controller) { controller_ = controller; }
    ShellController* controller() const { return controller_; }
    // A quit was requested: windows that reopen themselves stop doing so.
    bool isQuitting() const { return quitting_; }

    // "Account: ..." for the launch log. `keyringFailure`: why the last read of the device token
    // failed, when it did.
    static std::string accountLine(bool signedIn, const std::optional<std::string>& keyringFailure);
    // The launch usage report, as of now.
    UsageData::AppEvent launchReport() const;

private:
    void note(const std::string& line) const;
    Task<void> noteAccount();
    Task<void> finishThenQuit(std::function<void()> proceed);

    Environment environment_;
    DiagnosticLog log_;
    ShellController* controller_ = nullptr;
    bool quitting_ = false;
    TaskHandle<void> finishing_;
};

}  // namespace cantavo
