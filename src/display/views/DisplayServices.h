#pragma once
// What the display windows and their panels share: the stored settings, the worship lyrics, the
// projector's state with the watch of the screens, the projector's screen cover and its placement
// on the remembered display; the subtitle overlay's state, the covers and placements of its fill
// and key windows and their presentation; the opening and closing of the application's windows by
// id. The application makes one; tests make their own. Main thread only.
#include <functional>
#include <string>

#include "display/OverlayState.h"
#include "display/ProjectorSettings.h"
#include "display/ProjectorState.h"
#include "display/views/OverlayWindows.h"
#include "display/views/QtScreens.h"
#include "display/views/ScreenCover.h"

namespace cantavo {

class Settings;
class WorshipLyricsSource;

class DisplayServices {
public:
    // `log` writes one line to the session log.
    DisplayServices(Settings& defaults, WorshipLyricsSource& worship, ScreenCover::LogFn log);
    DisplayServices(const DisplayServices&) = delete;
    DisplayServices& operator=(const DisplayServices&) = delete;

    Settings& defaults;
    ProjectorSettings settings;
    WorshipLyricsSource& worship;
    ScreenCover::LogFn log;
    ProjectorState state;
    ScreenWatcher watcher;
    ScreenCover projectorCover;
    DisplayPlacement projectorPlacement;

    OverlayState overlay;
    ScreenCover overlayCover;
    ScreenCover overlayKeyCover;
    DisplayPlacement overlayPlacement;
    DisplayPlacement overlayKeyPlacement;

    // Open and close the application's windows by id ("overlay", "subtitleKey" ...); the
    // application gives them.
    std::function<void(const std::string&)> openWindow;
    std::function<void(const std::string&)> dismissWindow;
    // A quit was requested: the overlay windows are no longer presented or opened.
    std::function<bool()> quitting = [] { return false; };

    OverlayWindows overlayWindows;

    void writeLog(const std::string& line) const {
        if (log) log(line);
    }
    // The session log's line on where the projector, the subtitle overlay and its key window are
    // now, and which display the projector is given.
    std::string windowPlacement() const;
};

}  // namespace cantavo
