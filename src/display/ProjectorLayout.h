#pragma once
// The caption layout of the projector, shared by the projector window, its panel and the stream
// feed: the whole window, or only its bottom third.
#include <array>
#include <optional>
#include <string_view>

#include "core/RawValue.h"

namespace cantavo {

enum class ProjectorLayout { page, lowerThird };

inline constexpr std::array<ProjectorLayout, 2> kProjectorLayouts{ProjectorLayout::page, ProjectorLayout::lowerThird};

// "page", "lowerThird": the stored and encoded form.
std::string_view rawValue(ProjectorLayout layout);
template <>
std::optional<ProjectorLayout> fromRaw<ProjectorLayout>(std::string_view raw);
// "Full Page", "Lower Third": what the operator reads.
std::string_view label(ProjectorLayout layout);

}  // namespace cantavo
