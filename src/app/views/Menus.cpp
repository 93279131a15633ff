/*
 * Fills the menu bar from a MenuActions struct, with one helper that makes each fixed item and
 * connects it to its callback. A command without a callback stays visible but disabled. The
 * callbacks are copied into the items, so the struct need not outlive buildMenus().
 */
#include "app/views/Menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace cantavo {
namespace {

// Returns the new item so that the caller can add a role or a shortcut context. The object name
// gives code a way to find the item that doesn't depend on its visible text.
QAction* add(QMenu* menu, const QString& name, const QString& text, const std::function<void()>& action,
             const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(text);
    item->setObjectName(name);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    if (action) QObject::connect(item, &QAction::triggered, item, [action] { action(); });
    else item->setEnabled(false);
    return item;
}

}  // namespace

void buildMenus(QMenuBar& bar, const MenuActions& actions) {
    QMenu* file = bar.addMenu("&File");
    file->setObjectName("fileMenu");
    add(file, "sendSessionForCorrection", "Send Session for Correction\u2026", actions.sendSessionForCorrection);
    file->addSeparator();
    add(file, "closeWindow", "Close Window", actions.closeWindow, QKeySequence("Ctrl+W"));
    QAction* quit = add(file, "quit", "Quit", actions.quit, QKeySequence("Ctrl+Q"));
    // The default context answers only in the window that holds the menu bar.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar.addMenu("&Edit");
    edit->setObjectName("editMenu");
    add(edit, "settings", "Settings\u2026", actions.openSettings, QKeySequence("Ctrl+,"))
        ->setMenuRole(QAction::PreferencesRole);

    QMenu* window = bar.addMenu("&Window");
    window->setObjectName("windowMenu");
    add(window, "minimize", "Minimize", actions.minimize, QKeySequence("Ctrl+M"));
    // Called once, while the menu is built. Without it no separator is added, so the menu doesn't
    // end in an empty group.
    if (actions.windowCommands) {
        window->addSeparator();
        actions.windowCommands(*window);
    }

    QMenu* help = bar.addMenu("&Help");
    help->setObjectName("helpMenu");
    add(help, "reportProblem", "Report a Problem\u2026", actions.reportProblem);
    add(help, "privacyPolicy", "Privacy Policy", actions.openPrivacyPolicy);
    help->addSeparator();
    add(help, "checkForUpdates", "Check for Updates\u2026", actions.checkForUpdates);
    add(help, "checkForPackUpdate", "Check for Language Pack Update\u2026", actions.checkForPackUpdate);
    help->addSeparator();
    add(help, "about", "About " + actions.appName, actions.about)->setMenuRole(QAction::AboutRole);
}

}  // namespace cantavo
