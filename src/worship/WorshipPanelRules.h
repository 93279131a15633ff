#pragma once
// The worship panel's choices that need no window: which planned service to prepare next.
#include <optional>
#include <vector>

#include "core/Time.h"
#include "worship/songs/SharedSong.h"

namespace cantavo::worshipPanel {

// The earliest service dated today or later (dates compared as "yyyy-MM-dd" text), the first of
// the list among services of the same day; none when every service is past.
std::optional<ChurchService> nextService(const std::vector<ChurchService>& services, Date today);

}  // namespace cantavo::worshipPanel
