// The projector window on a real X server, driven from outside by xvfb_cover.py: it runs only when
// that script asks for it (CANTAVO_XVFB_PROJECTOR set) and ends when the script closes its input.
#include <QApplication>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/Settings.h"
#include "display/WorshipLyricsSource.h"
#include "display/views/DisplayServices.h"
#include "display/views/ProjectorView.h"

using namespace cantavo;

TEST(XvfbProjector, ShowsUntilItsInputCloses) {
    if (!std::getenv("CANTAVO_XVFB_PROJECTOR")) GTEST_SKIP() << "run by xvfb_cover.py on a private X server";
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
    ProjectorView view(services);
    TranscriptSegment line;
    line.translation = TranscriptSegment::Translation::done("Grace and peace to you from God our Father.");
    view.setContent({{line}, std::nullopt, std::nullopt});
    view.setGeometry(120, 90, 800, 450);
    view.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    EXPECT_EQ(QApplication::exec(), 0);
}
