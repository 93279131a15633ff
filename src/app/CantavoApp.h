#pragma once
// The application object's own rules, apart from the toolkit: what it hands the main window when
// that first shows (the launch options and the crash decision the process entry left), what the
// display windows are given to show, and the main window's title.
#include <optional>
#include <string>
#include <vector>

#include "app/AppInfo.h"
#include "app/ShellServices.h"
#include "launch/CrashResume.h"
#include "launch/LaunchOptions.h"
#include "session/Transcript.h"

namespace cantavo {

class AppDelegate;
class CurrentLanguagePack;
class Settings;
class ShellController;

class CantavoApp {
public:
    // What the process entry leaves for the main window, taken once when it first shows: the
    // command-line options (else the relaunch state), and the crash decision when the command line
    // had no options.
    struct HandOver {
        std::optional<LaunchOptions> options;
        std::optional<CrashResume::HandOver> crash;
    };

    // What the projector is given to show.
    struct ProjectorContent {
        std::vector<TranscriptSegment> segments;  // none while no session runs
        std::optional<std::string> notice;
        std::optional<std::vector<std::vector<std::string>>> lyrics;  // while worship is on
    };
    // What the subtitle overlay windows are given to show.
    struct OverlayContent {
        std::vector<TranscriptSegment> segments;  // none while no session runs
        std::optional<std::string> notice;
        std::optional<std::vector<std::string>> lyrics;  // while worship is on: every lyric line in order
    };

    struct Environment {
        ShellController* controller = nullptr;
        AppDelegate* delegate = nullptr;
        Settings* defaults = nullptr;
        const CurrentLanguagePack* packs = nullptr;
        shell::Services services;
        AppInfo info;
    };

    CantavoApp(Environment environment, HandOver handOver);
    CantavoApp(const CantavoApp&) = delete;
    CantavoApp& operator=(const CantavoApp&) = delete;

    // Each time the main window's content shows: links the delegate to the controller, watches the
    // input devices, attaches the stream feed and sets the relaunch hooks; the first time, also
    // hands over the launch options and the crash decision, in that order (a resume drops the
    // options).
    void mainWindowAppeared();

    // What is still to be handed over.
    const HandOver& pending() const { return pending_; }

    // "Cantavo <version> (<build>) · <group> · pack <pack> · <input>", each part only when known;
    // without a version, "Cantavo" and the input alone.
    static std::string title(const AppInfo& info, const std::optional<std::string>& pack,
                             const std::optional<std::string>& group, const std::optional<std::string>& input);
    // The title of this application with its current pack and church group.
    std::string windowTitle(const std::optional<std::string>& input) const;

    static ProjectorContent projectorContent(const ShellController& controller);
    static OverlayContent overlayContent(const ShellController& controller);

private:
    void saveChoicesForRelaunch();

    Environment environment_;
    HandOver pending_;
};

}  // namespace cantavo
