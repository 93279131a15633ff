#include "app/views/Application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/views/MainWindow.h"
#include "core/BuildInfo.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

bool hasDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int runApplication(int argc, char** argv) {
    SessionLog& log = SessionLog::shared();
    DiagnosticLog app("app");
    app.notice("Cantavo " + std::string(build::shortVersion()) + " (" + std::string(build::buildNumber()) +
               ") started");
    for (auto& line : SessionLog::environment()) app.notice(line);
    log.prepareFolder();

    if (!hasDisplay()) {
        app.notice("No display: nothing to show");
        auto written = log.snapshot(log.now(), SessionLog::environment());
        std::fprintf(stderr, "Cantavo needs a display to show its windows. App log: %s\n",
                     written ? written->c_str() : "(could not be written)");
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Cantavo");
    QApplication::setApplicationVersion(
        QString::fromUtf8(build::shortVersion().data(), static_cast<int>(build::shortVersion().size())));
    MainWindow window;
    window.show();
    int status = QApplication::exec();
    app.notice("Cantavo quit");
    log.waitUntilIdle();
    return status;
}

}  // namespace cantavo
