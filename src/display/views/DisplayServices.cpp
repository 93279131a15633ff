/*
 * Builds the shared display objects and ties them together: each window gets a cover and a
 * placement that look it up through the same finder. The finders run when called, so the windows
 * need not exist yet while this object is built.
 */
#include "display/views/DisplayServices.h"

#include "display/OverlayKeySetup.h"
#include "display/views/OverlayView.h"
#include "display/views/ProjectorView.h"

namespace cantavo {

// Members are initialised in the header's order, and that order matters: `log` is filled before
// the covers are given it, as `logLine` has then been moved from, and `state` comes before the
// watcher that uses it.
DisplayServices::DisplayServices(Settings& store, WorshipLyricsSource& lyrics, ScreenCover::LogFn logLine)
    : defaults(store),
      settings(store),
      worship(lyrics),
      log(std::move(logLine)),
      state(availableDisplays()),
      watcher(state),
      projectorCover([] { return ProjectorView::findWindow(); }, true,
                     [this](bool covering) { state.setFullScreen(covering); }, log),
      projectorPlacement(
          projectorKeys::kDisplayID, projectorKeys::kDisplayName, [] { return ProjectorView::findWindow(); },
          {&projectorCover}, store),
      overlayCover([] { return OverlayView::findWindow(OverlayRendering::fill); }, false, nullptr, log),
      overlayKeyCover([] { return OverlayView::findWindow(OverlayRendering::key); }, false, nullptr, log),
      overlayPlacement(
          overlayKeys::kDisplayID, overlayKeys::kDisplayName,
          [] { return OverlayView::findWindow(OverlayRendering::fill); }, {&overlayCover}, store),
      overlayKeyPlacement(
          overlayKeys::kKeyDisplayID, overlayKeys::kKeyDisplayName,
          [] { return OverlayView::findWindow(OverlayRendering::key); }, {&overlayKeyCover}, store),
      overlayWindows(*this) {}

std::string DisplayServices::windowPlacement() const {
    return ScreenCover::status({&projectorCover, &overlayCover, &overlayKeyCover}, defaults);
}

}  // namespace cantavo
