/*
 * Translates the window system's screens into the program's own display values and keeps the
 * projector's list of them current. The watcher reads the whole list afresh on each signal instead
 * of applying single changes, so a repeated refresh does no harm.
 */
#include "display/views/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "display/ProjectorState.h"

namespace cantavo {

ProjectorDisplay displayOf(const QScreen& screen) {
    return ProjectorDisplay::fromScreen(screen.name().toStdString(), screen.model().toStdString(),
                                        screen.serialNumber().toStdString());
}

std::vector<ProjectorDisplay> availableDisplays() {
    std::vector<ProjectorDisplay> out;
    for (QScreen* screen : QGuiApplication::screens()) out.push_back(displayOf(*screen));
    return out;
}

QScreen* screenOf(const ProjectorDisplay& display) {
    for (QScreen* screen : QGuiApplication::screens()) {
        // Compares the derived id and not the screen object, so a display that was unplugged and
        // connected again is still found.
        if (displayOf(*screen).id == display.id) return screen;
    }
    return nullptr;
}

DisplayRect rectOf(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

std::optional<DisplaySize> displaySizeOf(const ProjectorDisplay& display) {
    QScreen* screen = screenOf(display);
    if (!screen) return std::nullopt;
    const QRect frame = screen->geometry();
    return DisplaySize::of(frame.width(), frame.height(), screen->devicePixelRatio());
}

ScreenWatcher::ScreenWatcher(ProjectorState& state, QObject* parent) : QObject(parent), state_(state) {
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        refresh();
    });
    // The list may still hold the screen while it is being removed: read it again after.
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen*) {
        refresh();
        QTimer::singleShot(0, this, [this] { refresh(); });
    });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { refresh(); });
    // Screens already connected send no screenAdded signal, so they are watched from here.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    refresh();
}

void ScreenWatcher::watch(QScreen* screen) {
    // The connection ends with the screen object, so a removed screen needs no step of its own.
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { refresh(); });
}

void ScreenWatcher::refresh() { state_.setDisplays(availableDisplays()); }

}  // namespace cantavo
