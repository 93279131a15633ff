/*
 * Presents each overlay window once and keeps the key window in step with the fill. present()
 * records the window in presented_, watches it for its close, and then styles, places and covers.
 * eventFilter() takes the record away on close, so that the next opening is presented anew.
 * syncKeyWindow() compares what the set-up wants with what is visible and opens or closes the key
 * window to match.
 */
#include "display/views/OverlayWindows.h"

#include <QEvent>
#include <QPalette>

#include "core/Settings.h"
#include "display/views/DisplayServices.h"
#include "display/views/OverlayView.h"
#include "display/views/QtScreens.h"

namespace cantavo {
namespace {

bool shown(const QWidget* window) { return window && window->isVisible(); }

void style(QWidget& window) {
    // Opaque black under the text, the window's whole area; the cover makes it frameless.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setAttribute(Qt::WA_TranslucentBackground, false);
}

}  // namespace

OverlayWindows::OverlayWindows(DisplayServices& services) : services_(services) {}

OverlayKeySetup OverlayWindows::setup() const {
    return OverlayKeySetup::saved(services_.defaults, services_.state.displays(), displaySizeOf);
}

// The QPointer turns null when the window is destroyed, so a deleted window also counts as not
// presented.
QWidget* OverlayWindows::presented(OverlayRendering rendering) const {
    auto it = presented_.find(rendering);
    return it == presented_.end() ? nullptr : it->second.data();
}

void OverlayWindows::present(OverlayRendering rendering) {
    if (services_.quitting()) return;
    QWidget* window = OverlayView::findWindow(rendering);
    if (!window || presented(rendering) == window) return;
    if (rendering == OverlayRendering::key) {
        // Checked again here because the key window can be shown by other means than
        // syncKeyWindow().
        const bool allowed = shown(OverlayView::findWindow(OverlayRendering::fill)) && setup().keyCanOpen() &&
                             savedKeyMode(services_.defaults) == OverlayKeyMode::keyAndFill;
        if (!allowed) {
            window->close();
            return;
        }
    }
    // Recorded before the move and the cover, so a repeated call for this window stops at the
    // check above.
    presented_[rendering] = window;
    window->installEventFilter(this);
    style(*window);
    const bool fill = rendering == OverlayRendering::fill;
    (fill ? services_.overlayPlacement : services_.overlayKeyPlacement).moveToSavedDisplay();
    (fill ? services_.overlayCover : services_.overlayKeyCover).enter();
}

// Returns false in every case, so the close itself goes ahead.
bool OverlayWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close) return false;
    for (auto& [rendering, window] : presented_) {
        if (window.data() != watched) continue;
        window->removeEventFilter(this);
        window.clear();
        if (rendering == OverlayRendering::fill) {
            // Closing the key window sends its own close event through this filter while the loop
            // stands on the fill's entry. That is sound because entries are cleared, not erased.
            if (QWidget* key = OverlayView::findWindow(OverlayRendering::key); shown(key)) key->close();
        }
        break;
    }
    return false;
}

void OverlayWindows::syncKeyWindow() {
    if (services_.quitting()) return;
    const OverlayKeySetup current = setup();
    const OverlayKeyMode mode = savedKeyMode(services_.defaults);
    const bool wanted = overlay::keyWanted(shown(OverlayView::findWindow(OverlayRendering::fill)), mode, current);
    QWidget* key = OverlayView::findWindow(OverlayRendering::key);
    // Without a window there is nothing to close, only perhaps one to open.
    if (!key) {
        if (wanted && services_.openWindow) services_.openWindow(OverlayView::kKeyId);
        return;
    }
    if (wanted == shown(key)) return;
    if (wanted) {
        if (services_.openWindow) services_.openWindow(OverlayView::kKeyId);
        return;
    }
    // The reason is worked out from the same mode and set-up that decided the closing, and logged
    // before the window goes.
    if (auto line = overlay::keyClosedLine(mode, current)) services_.writeLog(*line);
    if (services_.dismissWindow) services_.dismissWindow(OverlayView::kKeyId);
}

}  // namespace cantavo
