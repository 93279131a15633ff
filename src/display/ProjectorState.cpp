/*
 * Holds the projector window's two flags and the display list behind thread-asserting accessors.
 * Each setter compares, stores and then signals, so observers that read back find the new value.
 */
#include "display/ProjectorState.h"

#include "core/Check.h"

namespace cantavo {

ProjectorState::ProjectorState(std::vector<ProjectorDisplay> displays) : displays_(std::move(displays)) {}

bool ProjectorState::isOpen() const {
    CANTAVO_ASSERT_ON(thread_);
    return isOpen_;
}

void ProjectorState::setOpen(bool open) {
    CANTAVO_ASSERT_ON(thread_);
    if (isOpen_ == open) return;
    isOpen_ = open;
    openChanged(open);
}

bool ProjectorState::isFullScreen() const {
    CANTAVO_ASSERT_ON(thread_);
    return isFullScreen_;
}

void ProjectorState::setFullScreen(bool fullScreen) {
    CANTAVO_ASSERT_ON(thread_);
    if (isFullScreen_ == fullScreen) return;
    isFullScreen_ = fullScreen;
    fullScreenChanged(fullScreen);
}

const std::vector<ProjectorDisplay>& ProjectorState::displays() const {
    CANTAVO_ASSERT_ON(thread_);
    return displays_;
}

void ProjectorState::setDisplays(std::vector<ProjectorDisplay> displays) {
    CANTAVO_ASSERT_ON(thread_);
    // Compares number, name and order, so the same displays in another order count as a change.
    if (displays_ == displays) return;
    displays_ = std::move(displays);
    // Passes the member, because the parameter has just been moved from.
    displaysChanged(displays_);
}

}  // namespace cantavo
