#pragma once
// The connected displays as the window system lists them, and the watch that keeps the projector's
// display list current as screens come, go and change.
#include <QObject>
#include <QRect>

#include <optional>
#include <vector>

#include "display/OverlayKeySetup.h"
#include "display/ProjectorDisplay.h"
#include "display/ScreenCoverRules.h"

class QScreen;

namespace cantavo {

class ProjectorState;

// The display of a screen: its name, model and serial number give its number.
ProjectorDisplay displayOf(const QScreen& screen);
// Every screen of the window system, in its order.
std::vector<ProjectorDisplay> availableDisplays();
// The first screen that is the display; none when it is not connected.
QScreen* screenOf(const ProjectorDisplay& display);
DisplayRect rectOf(const QRect& rect);
// The size of the display's screen: its logical geometry in points, times its device pixel ratio in
// pixels; none when it is not connected.
std::optional<DisplaySize> displaySizeOf(const ProjectorDisplay& display);

// Sets the state's displays again on every screen added or removed and every screen geometry
// change; the state tells its observers only when the list differs.
class ScreenWatcher final : public QObject {
    Q_OBJECT
public:
    explicit ScreenWatcher(ProjectorState& state, QObject* parent = nullptr);
    void refresh();

private:
    void watch(QScreen* screen);

    ProjectorState& state_;
};

}  // namespace cantavo
