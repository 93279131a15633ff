#include "app/NoSessionController.h"

namespace cantavo {

LaunchOptions NoSessionController::currentChoices() const {
    // What a relaunch keeps: the input, the first link or file, From and To.
    LaunchOptions choices;
    choices.input = choices_.input;
    choices.youtubeURL = choices_.youtubeURL;
    choices.file = choices_.file;
    choices.source = choices_.source;
    choices.target = choices_.target;
    return choices;
}

void NoSessionController::apply(const LaunchOptions& options) { choices_ = options; }

Task<void> NoSessionController::finishBeforeQuit() { co_return; }

}  // namespace cantavo
