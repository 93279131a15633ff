#include "display/views/DisplayServices.h"

#include "display/views/ProjectorView.h"

namespace cantavo {

DisplayServices::DisplayServices(Settings& store, WorshipLyricsSource& lyrics, ScreenCover::LogFn log)
    : defaults(store),
      settings(store),
      worship(lyrics),
      state(availableDisplays()),
      watcher(state),
      projectorCover([] { return ProjectorView::findWindow(); }, true,
                     [this](bool covering) { state.setFullScreen(covering); }, std::move(log)),
      projectorPlacement(
          projectorKeys::kDisplayID, projectorKeys::kDisplayName, [] { return ProjectorView::findWindow(); },
          {&projectorCover}, store) {}

}  // namespace cantavo
