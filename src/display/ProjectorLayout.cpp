/*
 * Turns a caption layout into its stored text and its operator label, and stored text back into a
 * layout. Both conditionals treat whatever is not page as the lower third, so a further layout
 * would need its own case.
 */
#include "display/ProjectorLayout.h"

namespace cantavo {

std::string_view rawValue(ProjectorLayout layout) { return layout == ProjectorLayout::page ? "page" : "lowerThird"; }

template <>
std::optional<ProjectorLayout> fromRaw<ProjectorLayout>(std::string_view raw) {
    return fromRawAmong(raw, {ProjectorLayout::page, ProjectorLayout::lowerThird});
}

std::string_view label(ProjectorLayout layout) { return layout == ProjectorLayout::page ? "Full Page" : "Lower Third"; }

}  // namespace cantavo
