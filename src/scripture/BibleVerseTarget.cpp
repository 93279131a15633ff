/*
 * Picks the display for a verse by falling through ranked choices, then turns the pick into a
 * placement.
 */
#include "scripture/BibleVerseTarget.h"

#include <algorithm>

namespace cantavo {

std::optional<std::uint32_t> verseTargetDisplay(const VerseTargetScene& scene) {
    const auto& connected = scene.connected;
    auto isConnected = [&](std::uint32_t id) {
        return std::find(connected.begin(), connected.end(), id) != connected.end();
    };
    if (scene.chosen && isConnected(*scene.chosen)) return scene.chosen;
    // With the operator's display unknown the inequality holds, so a connected projector is taken.
    if (scene.projector && scene.projector != scene.operatorDisplay && isConnected(*scene.projector))
        return scene.projector;
    for (std::uint32_t id : connected) {
        if (!scene.operatorDisplay || id != *scene.operatorDisplay) return id;
    }
    return std::nullopt;
}

VersePlacement placeVerse(bool showing, const VerseTargetScene& scene, bool windowVisible) {
    // A showing verse with no target and no visible window gives this same value, so the result
    // alone cannot tell them apart.
    if (!showing) return {};
    if (auto target = verseTargetDisplay(scene)) return {target, false};
    return {std::nullopt, windowVisible};
}

}  // namespace cantavo
