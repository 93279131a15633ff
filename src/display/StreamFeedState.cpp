/*
 * Stands in for a stream feed that cannot run, and words the panel's note and viewer count.
 * Switching it on only yields a failed status, which the panel counts as zero viewers.
 */
#include "display/StreamFeedState.h"

namespace cantavo {

void StreamFeedOff::setOn(bool on) {
    // Switching off keeps the current status as the next one, so the check below returns without a
    // signal; a second switch-on does the same.
    const StreamFeedStatus next = on ? StreamFeedStatus::failed(kUnavailable) : status_;
    if (next == status_) return;
    status_ = next;
    changed();
}

namespace streamFeedPanel {

const char* const kNote =
    "Add this address as a Browser source in OBS or vMix, or as a web page in ProPresenter. Anyone on this network "
    "can open it. If this computer's firewall blocks it, allow incoming connections on port 8787. If the page opens "
    "on this computer but on no other device, the Wi-Fi is keeping its devices apart: turn off client isolation (AP "
    "isolation) on the router, or connect both computers by cable.";

std::optional<int> viewers(bool isOn, const StreamFeedStatus& status) {
    // None means the feed is off, which differs from 0, a feed that is on with nobody watching.
    if (!isOn) return std::nullopt;
    return status.kind == StreamFeedStatus::Kind::connected ? static_cast<int>(status.browsers) : 0;
}

ViewersCount viewersCount(bool isOn, const StreamFeedStatus& status) {
    const auto count = viewers(isOn, status);
    if (!count) return {};
    if (*count > 0) return {true, std::to_string(*count) + " connected", true};
    // Also reached by a connected status whose browser count is 0.
    return {true, "No one connected", false};
}

}  // namespace streamFeedPanel
}  // namespace cantavo
