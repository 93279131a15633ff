#pragma once
// The one observable record of the projector window's condition (open, covering its display) and
// of the connected displays. Observers hear of a value only when it really changed: a screen
// change that leaves the display list as it was tells no one. Main thread only.
#include <vector>

#include "core/BoundThread.h"
#include "core/Signal.h"
#include "display/ProjectorDisplay.h"

namespace cantavo {

class ProjectorState {
public:
    explicit ProjectorState(std::vector<ProjectorDisplay> displays = {});

    bool isOpen() const;
    void setOpen(bool open);
    // The projector covers its display (or is in the window system's full screen).
    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);
    // The connected displays, in the window system's order.
    const std::vector<ProjectorDisplay>& displays() const;
    void setDisplays(std::vector<ProjectorDisplay> displays);

    Signal<bool> openChanged;
    Signal<bool> fullScreenChanged;
    Signal<std::vector<ProjectorDisplay>> displaysChanged;

private:
    BoundThread thread_;
    bool isOpen_ = false;
    bool isFullScreen_ = false;
    std::vector<ProjectorDisplay> displays_;
};

}  // namespace cantavo
