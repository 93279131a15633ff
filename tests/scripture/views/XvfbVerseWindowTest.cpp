// The verse window on a real X server, driven from outside by xvfb_verse.py: it runs only when that
// script asks for it (CANTAVO_XVFB_VERSE set). The main window is shown and focused, the verse
// goes up on the same (only) screen, which the operator chose; the script then checks the window
// system's view of it, clicks through it and closes this program's input to end it.
#include <QApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/Settings.h"
#include "display/views/QtScreens.h"
#include "scripture/views/BibleVerseDisplay.h"

using namespace cantavo;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The main window: says where it is clicked and when it has the keyboard.
class MainWindow final : public QWidget {
protected:
    void mousePressEvent(QMouseEvent* event) override {
        say("main clicked at " + std::to_string(event->position().toPoint().x()) + "," +
            std::to_string(event->position().toPoint().y()));
    }
};

}  // namespace

TEST(XvfbVerseWindow, ShowsUntilItsInputCloses) {
    if (!std::getenv("CANTAVO_XVFB_VERSE")) GTEST_SKIP() << "run by xvfb_verse.py on a private X server";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "scripture_views_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    auto defaults = Settings::inMemory();
    const auto only = displayOf(*QGuiApplication::primaryScreen());
    defaults->setInteger(verseDisplayKeys::kDisplayID, only.id);
    defaults->setString(verseDisplayKeys::kDisplayName, only.name);
    BibleVerseDisplay display(*defaults, [](const std::string& line) { say("log: " + line); });

    MainWindow main;
    main.setWindowTitle("Cantavo");
    main.setGeometry(100, 100, 700, 500);
    main.show();
    main.activateWindow();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        const auto got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
        } else if (std::string(buffer, static_cast<std::size_t>(got)).find("show") != std::string::npos) {
            const auto on =
                display.show({{{"요한복음 3:16", "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니"},
                               {"John 3:16", "For God so loved the world, that he gave his one and only Son."}}});
            say("shown on " + on.value_or("(none)"));
        } else {
            display.hide();
            say("hidden");
        }
    });
    say("ready");
    EXPECT_EQ(QApplication::exec(), 0);
}
