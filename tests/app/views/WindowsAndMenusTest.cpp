// The window registry and the menus, offscreen, with each rendered to a PNG in the build folder.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "app/views/MainWindow.h"
#include "app/views/Menus.h"
#include "app/views/WindowRegistry.h"

using namespace cantavo;

namespace {

// The application object of one test: made before it and gone after it.
class WithApplication : public ::testing::Test {
protected:
    // QApplication takes argc by reference and keeps using argv for its whole life, so both are
    // members declared before application_: they are constructed first and destroyed last. Moving
    // application_ above them would hand it storage that is not yet initialised.
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    // argv is an array of writable char pointers ended by a null, hence the char array in name_
    // instead of a string literal.
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

// Creates the folder on each call; mkpath also succeeds when it already exists. Its result is not
// looked at here, because a folder that could not be made shows up as a failed save() in the
// calling test.
QString pictures() {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/app";
    QDir().mkpath(folder);
    return folder;
}

// Lets windows closed with WA_DeleteOnClose go.
void deleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Separators become "---", so a single vector comparison checks the items, their order and their
// grouping.
std::vector<QString> texts(const QMenu* menu) {
    std::vector<QString> out;
    for (QAction* action : menu->actions()) out.push_back(action->isSeparator() ? "---" : action->text());
    return out;
}

}  // namespace

class WindowRegistryTest : public WithApplication {};
class MenusTest : public WithApplication {};

TEST_F(WindowRegistryTest, OneWindowPerIdMadeWhenOpenedAndGoneWhenClosed) {
    WindowRegistry registry;
    // Counts the calls of the factory below, which tells a reused window from a new one: it stays
    // 1 over two opens and becomes 2 once the window was closed and opened again.
    int made = 0;
    registry.declare({"acknowledgements", "Acknowledgements", QSize(720, 640), [&made]() -> QWidget* {
                          ++made;
                          return new QLabel("Thanks");
                      }});
    // Declared with a null factory: the registry knows its title and size but cannot make its
    // content, so open() is expected to give a placeholder window, not a null pointer.
    registry.declare({"projector", "Projector", QSize(1280, 720), nullptr});
    std::vector<QString> opened;
    QObject::connect(&registry, &WindowRegistry::opened, [&](const QString& id) { opened.push_back(id); });

    QWidget* first = registry.open("acknowledgements");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.open("acknowledgements"), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first->windowTitle(), "Acknowledgements");
    EXPECT_EQ(first->size(), QSize(720, 640));
    // Two opens, one entry: the signal goes out when a window is made, not when an open one is
    // asked for again.
    EXPECT_EQ(opened, (std::vector<QString>{"acknowledgements"}));

    // A window this build lacks says so.
    QWidget* projector = registry.open("projector");
    ASSERT_NE(projector, nullptr);
    EXPECT_EQ(projector->windowTitle(), "Projector");
    EXPECT_EQ(projector->size(), QSize(1280, 720));
    auto* label = projector->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Projector is not available in this version of Cantavo.");
    EXPECT_TRUE(projector->grab().save(pictures() + "/projector-placeholder.png"));

    registry.dismiss("acknowledgements");
    // A deferred delete waits for an event loop and the test runs none, so the posted deletes are
    // sent by hand before isOpen() and the reopening are checked.
    deleteClosed();
    EXPECT_FALSE(registry.isOpen("acknowledgements"));
    EXPECT_TRUE(registry.isOpen("projector"));
    EXPECT_NE(registry.open("acknowledgements"), nullptr);
    EXPECT_EQ(made, 2);
    // An id that was not declared gives null, unlike "projector", which was declared without a
    // factory.
    EXPECT_EQ(registry.open("no-such-window"), nullptr);
}

TEST_F(MenusTest, TheMenusTheirItemsAndWhatTheyDo) {
    MainWindow window;
    window.setWindowTitle("Cantavo 0.1.0 (1) \u00B7 pack 1.0");
    std::vector<std::string> done;
    MenuActions actions;
    actions.about = [&] { done.push_back("about"); };
    actions.sendSessionForCorrection = [&] { done.push_back("send"); };
    actions.openSettings = [&] { done.push_back("settings"); };
    actions.closeWindow = [&] { done.push_back("close"); };
    actions.minimize = [&] { done.push_back("minimize"); };
    actions.quit = [&] { done.push_back("quit"); };
    actions.checkForUpdates = [&] { done.push_back("updates"); };
    // reportProblem, privacyPolicy and checkForPackUpdate are not among the actions set above; the
    // checks further down expect exactly those three items to be disabled.
    buildMenus(*window.menuBar(), actions);

    std::vector<QString> titles;
    std::vector<QMenu*> menus;
    for (QAction* action : window.menuBar()->actions()) {
        titles.push_back(action->text());
        menus.push_back(action->menu());
    }
    // Fatal on a mismatch, because the checks after it index menus from 0 to 3.
    ASSERT_EQ(titles, (std::vector<QString>{"&File", "&Edit", "&Window", "&Help"}));
    EXPECT_EQ(texts(menus[0]),
              (std::vector<QString>{"Send Session for Correction\u2026", "---", "Close Window", "Quit"}));
    EXPECT_EQ(texts(menus[1]), (std::vector<QString>{"Settings\u2026"}));
    EXPECT_EQ(texts(menus[2]), (std::vector<QString>{"Minimize"}));
    EXPECT_EQ(texts(menus[3]),
              (std::vector<QString>{"Report a Problem\u2026", "Privacy Policy", "---", "Check for Updates\u2026",
                                    "Check for Language Pack Update\u2026", "---", "About Cantavo"}));

    // The actions are found by object name, so renaming one in buildMenus breaks these lookups
    // even if its text stays the same.
    auto* quit = window.findChild<QAction*>("quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(window.findChild<QAction*>("closeWindow")->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(window.findChild<QAction*>("settings")->shortcut(), QKeySequence("Ctrl+,"));
    // The items the Part lists have no shortcut.
    for (const char* name : {"sendSessionForCorrection", "reportProblem", "privacyPolicy", "checkForUpdates",
                             "checkForPackUpdate", "about"})
        EXPECT_TRUE(window.findChild<QAction*>(name)->shortcut().isEmpty()) << name;
    // An item whose service this build lacks is disabled, not silent.
    EXPECT_FALSE(window.findChild<QAction*>("privacyPolicy")->isEnabled());
    EXPECT_FALSE(window.findChild<QAction*>("reportProblem")->isEnabled());
    EXPECT_FALSE(window.findChild<QAction*>("checkForPackUpdate")->isEnabled());

    // The names are in a different order from the menus, and done must follow this order, which
    // shows that each item runs its own callback. trigger() does nothing on a disabled action, so
    // this also needs all five to be enabled.
    for (const char* name : {"sendSessionForCorrection", "quit", "about", "settings", "checkForUpdates"})
        window.findChild<QAction*>(name)->trigger();
    EXPECT_EQ(done, (std::vector<std::string>{"send", "quit", "about", "settings", "updates"}));

    window.show();
    EXPECT_TRUE(window.grab().save(pictures() + "/main-window.png"));
    for (std::size_t i = 0; i < menus.size(); ++i) {
        // The menus are not popped up here, so each is given its preferred size before it is
        // grabbed.
        menus[i]->adjustSize();
        EXPECT_TRUE(menus[i]->grab().save(pictures() + "/menu-" + QString::number(i) + ".png"));
    }
}

TEST_F(MenusTest, TheDisplayWindowsCommandsFollowTheWindowItems) {
    MainWindow window;
    MenuActions actions;
    // The callback gets the Window menu itself and adds its items to it; buildMenus has to put the
    // separator between "Minimize" and what the callback added.
    actions.windowCommands = [](QMenu& menu) {
        auto* item = menu.addAction("Subtitle Overlay");
        item->setShortcut(QKeySequence("Ctrl+Shift+O"));
    };
    buildMenus(*window.menuBar(), actions);
    // Index 2 is the Window menu, by the order File, Edit, Window, Help that the test above
    // checks.
    QMenu* windowMenu = window.menuBar()->actions()[2]->menu();
    EXPECT_EQ(texts(windowMenu), (std::vector<QString>{"Minimize", "---", "Subtitle Overlay"}));
}
