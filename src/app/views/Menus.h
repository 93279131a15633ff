#pragma once
#include <QString>

#include <functional>

class QMenu;
class QMenuBar;

namespace cantavo {

// What the menu commands do.
struct MenuActions {
    QString appName = "Cantavo";
    std::function<void()> about;
    std::function<void()> checkForUpdates;
    std::function<void()> checkForPackUpdate;
    std::function<void()> sendSessionForCorrection;
    std::function<void()> reportProblem;
    std::function<void()> openPrivacyPolicy;  // none: the item is disabled
    std::function<void()> openSettings;
    std::function<void()> closeWindow;
    std::function<void()> minimize;
    std::function<void()> quit;
    // Adds the commands of the display windows to the Window menu, after its own items.
    std::function<void(QMenu& window)> windowCommands;
};

// The main window's menus, in the order a Linux desktop expects them: File (sending a session for
// correction, closing, quitting), Edit (settings), Window (the window commands; the overlay's
// command joins them) and Help (reporting a problem, the privacy policy, the update checks and
// About). Quit answers Ctrl+Q in every window of the application.
void buildMenus(QMenuBar& bar, const MenuActions& actions);

}  // namespace cantavo
