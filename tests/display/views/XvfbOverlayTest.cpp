// The subtitle overlay on a real X server, driven from outside by xvfb_overlay.py: it runs only when
// that script asks for it (CANTAVO_XVFB_OVERLAY set) and ends when the script closes its input.
#include <QApplication>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "OverlayFixture.h"

using namespace cantavo;

TEST(XvfbOverlay, PresentsUntilItsInputCloses) {
    if (!std::getenv("CANTAVO_XVFB_OVERLAY")) GTEST_SKIP() << "run by xvfb_overlay.py on a private X server";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "display_views_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    auto defaults = Settings::inMemory();
    StoredWorshipLyrics worship(*defaults);
    DisplayServices services(*defaults, worship, [](const std::string& line) {
        std::printf("log: %s\n", line.c_str());
        std::fflush(stdout);
    });
    services.overlay.setShowsTestText(true);
    {
        cantavo::testing::TestWindows windows(services);
        windows.open(OverlayView::kId);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
        });
        std::printf("ready\n");
        std::fflush(stdout);
        EXPECT_EQ(QApplication::exec(), 0);
    }
}
