#pragma once
// Reads the videos of a web-video playlist from its probe page (the web engine's reader comes with
// the players); the controller makes a fresh one for every read.
#include <optional>
#include <string>
#include <vector>

#include "core/Task.h"

namespace cantavo::controller {

class PlaylistReader {
public:
    virtual ~PlaylistReader() = default;
    // The playlist's video IDs in order; none when the page gave no list within `timeout`.
    virtual Task<std::optional<std::vector<std::string>>> read(std::string page, Seconds timeout) = 0;
};

}  // namespace cantavo::controller
