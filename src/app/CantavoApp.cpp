/*
 * Connects the main window's first showing to the rest of the application and prepares what the
 * windows display. When the window appears, the controller is handed to the delegate and the
 * services, and then the launch options and crash decision kept since construction are used up.
 * The title and the projector and overlay contents are computed from current state on each call
 * and store nothing.
 */
#include "app/CantavoApp.h"

#include "app/AppDelegate.h"
#include "app/ShellController.h"
#include "language/CurrentLanguagePack.h"

namespace cantavo {

namespace {
constexpr const char* kDot = " \u00B7 ";  // a middle dot between spaces
}

CantavoApp::CantavoApp(Environment environment, HandOver handOver)
    : environment_(std::move(environment)), pending_(std::move(handOver)) {}

void CantavoApp::saveChoicesForRelaunch() {
    LaunchOptions::saveForRelaunch(environment_.controller->currentChoices(), *environment_.defaults);
}

void CantavoApp::mainWindowAppeared() {
    ShellController& controller = *environment_.controller;
    const shell::Services& s = environment_.services;
    environment_.delegate->setController(&controller);
    controller.watchInputDevices();
    s.streamFeed->attach(controller);
    // Both callbacks capture this object, so it must outlive the services that hold them. Each
    // reads the controller's choices when it is called, not now.
    s.relaunch->setSaveChoices([this] { saveChoicesForRelaunch(); });
    s.updateReady->setBeforeRelaunch([this] { saveChoicesForRelaunch(); });

    // Taking the value out leaves none behind, so a second showing of the window does not resume
    // again.
    auto crash = std::exchange(pending_.crash, std::nullopt);
    if (crash && crash->decision.kind == CrashResume::Decision::Kind::resume) {
        // A resumed session takes the place of the launch options, which are dropped so that no
        // later showing applies them.
        pending_.options.reset();
        controller.resumeAfterCrash(crash->decision, crash->byWatchdog);
        return;
    }
    if (auto options = std::exchange(pending_.options, std::nullopt)) controller.apply(*options);
    // Any other kind of decision still goes to the controller, after the options have been
    // applied.
    if (crash) controller.resumeAfterCrash(crash->decision, crash->byWatchdog);
}

std::string CantavoApp::title(const AppInfo& info, const std::optional<std::string>& pack,
                              const std::optional<std::string>& group, const std::optional<std::string>& input) {
    // The input goes last in either form. Version 1.0.54, build 212, group "North", pack "7" and
    // input "Mic" give "Cantavo 1.0.54 (212) · North · pack 7 · Mic"; without a version, group and
    // pack are left out too.
    const std::string inputPart = input ? kDot + *input : "";
    if (!info.shortVersion) return "Cantavo" + inputPart;
    std::string title = "Cantavo " + *info.shortVersion;
    if (info.build) title += " (" + *info.build + ")";
    if (group) title += kDot + *group;
    if (pack) title += std::string(kDot) + "pack " + *pack;
    return title + inputPart;
}

std::string CantavoApp::windowTitle(const std::optional<std::string>& input) const {
    const std::string pack = environment_.packs->current()->version;
    std::optional<std::string> group;
    if (auto id = environment_.services.groups->activeGroupID()) group = environment_.services.groups->groupName(*id);
    return title(environment_.info, pack, group, input);
}

CantavoApp::ProjectorContent CantavoApp::projectorContent(const ShellController& controller) {
    ProjectorContent content;
    if (controller.isRunning()) content.segments = controller.transcriptLines();
    content.notice = controller.captionNotice();
    if (controller.worshipOn()) content.lyrics = controller.shownLyrics();
    return content;
}

CantavoApp::OverlayContent CantavoApp::overlayContent(const ShellController& controller) {
    OverlayContent content;
    if (controller.isRunning()) content.segments = controller.transcriptLines();
    content.notice = controller.captionNotice();
    if (controller.worshipOn()) {
        // Makes the lyrics present but empty, so worship with no line shown differs from worship
        // being off.
        content.lyrics.emplace();
        // The overlay takes one flat list: blocks of two lines and one line become three lines in
        // order, where the projector keeps the blocks.
        for (const auto& block : controller.shownLyrics())
            content.lyrics->insert(content.lyrics->end(), block.begin(), block.end());
    }
    return content;
}

}  // namespace cantavo
