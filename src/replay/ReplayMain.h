#pragma once
#include <optional>
#include <string>
#include <vector>

#include "replay/Replay.h"

namespace cantavo {

// The process entry's replay road, tried before anything else starts. None when no argument is
// "--replay" (the application starts as usual). Otherwise the exit status: 2 after a bad
// argument (its message, a blank line and the usage on the standard error stream), 0 after
// --help (the usage on the standard output stream), else the run's own status (0 or 1).
// `load` loads the engines; the standard one by default.
std::optional<int> replayMain(const std::vector<std::string>& arguments, Replay::Load load = nullptr,
                              ReplayConsole console = ReplayConsole::standard());

}  // namespace cantavo
