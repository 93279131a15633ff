/*
 * Reads the projector's settings afresh from the shared store on every call and caches nothing, so
 * a change made elsewhere shows at the next read. Colours fall back in two steps: an absent key
 * gives the default text, and a text that does not parse gives the default colour.
 */
#include "display/ProjectorSettings.h"

#include "core/Settings.h"

namespace cantavo {

ProjectorLayout ProjectorSettings::layout() const {
    auto raw = defaults_.string(projectorKeys::kLayout);
    // An absent layout and an unknown one both give the full page.
    return raw ? fromRaw<ProjectorLayout>(*raw).value_or(ProjectorLayout::page) : ProjectorLayout::page;
}

void ProjectorSettings::setLayout(ProjectorLayout layout) {
    defaults_.setString(projectorKeys::kLayout, std::string(rawValue(layout)));
}

std::string ProjectorSettings::backgroundSetting() const {
    return defaults_.string(projectorKeys::kBackground).value_or(defaultBackground());
}

// Returns a present but unreadable text as it stands; only the parsed colour replaces it.
std::string ProjectorSettings::textSetting() const {
    return defaults_.string(projectorKeys::kText).value_or(defaultText());
}

RGBAColor ProjectorSettings::background() const {
    return RGBAColor::fromStorage(backgroundSetting()).value_or(RGBAColor::black());
}

RGBAColor ProjectorSettings::text() const {
    return RGBAColor::fromStorage(textSetting()).value_or(RGBAColor::yellow());
}

bool ProjectorSettings::translucent() const {
    auto color = RGBAColor::fromStorage(backgroundSetting());
    // The empty optional is tested first, so alpha is read only from a parsed colour: "0,0,0,0.5"
    // gives true, "0,0,0,1" false.
    return color && color->alpha < 1;
}

double ProjectorSettings::captionSize() const {
    return defaults_.number(projectorKeys::kCaptionSize, kDefaultCaptionSize);
}

bool ProjectorSettings::keepOnTop() const { return defaults_.boolValue(projectorKeys::kKeepOnTop, false); }

// The number and the name belong together as the remembered choice; neither is checked here
// against the connected displays.
std::int64_t ProjectorSettings::displayID() const { return defaults_.integer(projectorKeys::kDisplayID, 0); }

std::string ProjectorSettings::displayName() const {
    return defaults_.string(projectorKeys::kDisplayName).value_or("");
}

}  // namespace cantavo
