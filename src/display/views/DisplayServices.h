#pragma once
// What the display windows and their panels share: the stored settings, the worship lyrics, the
// projector's state with the watch of the screens, the projector's screen cover and its placement
// on the remembered display. The application makes one; tests make their own. Main thread only.
#include <functional>
#include <string>

#include "display/ProjectorSettings.h"
#include "display/ProjectorState.h"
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
    ProjectorState state;
    ScreenWatcher watcher;
    ScreenCover projectorCover;
    DisplayPlacement projectorPlacement;
};

}  // namespace cantavo
