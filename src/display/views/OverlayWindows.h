#pragma once
// The presentation of the subtitle overlay's two windows: each is styled, moved to its remembered
// display and made to cover it once, when it appears; the key window opens only beside a fill
// window on another display in key-and-fill mode, and closes, with the reason in the session log,
// once the set-up no longer allows it; closing the fill closes the key. Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>

#include "display/OverlayKeySetup.h"
#include "display/OverlayRules.h"

namespace cantavo {

class DisplayServices;

class OverlayWindows final : public QObject {
    Q_OBJECT
public:
    explicit OverlayWindows(DisplayServices& services);

    // Styles the rendering's window, moves it to its display and covers that; nothing when it was
    // presented already, during a quit or without the window. A key window the set-up does not
    // allow closes instead.
    void present(OverlayRendering rendering);
    // Opens or closes the key window as the fill window, the mode and the displays want it.
    void syncKeyWindow();

    // The set-up as stored, among the connected displays.
    OverlayKeySetup setup() const;
    // The window last presented for the rendering; none once it closed.
    QWidget* presented(OverlayRendering rendering) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DisplayServices& services_;
    std::map<OverlayRendering, QPointer<QWidget>> presented_;
};

}  // namespace cantavo
