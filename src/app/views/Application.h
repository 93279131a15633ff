#pragma once
#include <memory>

#include "app/ProcessEntry.h"

namespace cantavo {

class Settings;

// The windowed application: the Qt application object, the main executor on its event loop, the
// windows and menus, the launch sequence once the event loop runs and the quit path (the Quit
// command, the last window closing, SIGTERM and SIGINT). Runs until the application ends and gives
// the exit status: 0 after a quit.
int runApplication(ProcessEntry::Launch launch, int& argc, char** argv, Settings& defaults);

}  // namespace cantavo
