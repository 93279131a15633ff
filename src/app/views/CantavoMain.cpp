#include "app/views/CantavoMain.h"

#include <memory>
#include <string>
#include <vector>

#include "app/ProcessEntry.h"
#include "app/ProcessMain.h"
#include "app/views/Application.h"
#include "core/Settings.h"
#include "platform/system/SessionBus.h"

namespace cantavo {

int CantavoMain::main(int argc, char** argv) {
    // Before Qt or any thread: a bus a library started here would outlive the program.
    sessionbus::refuseLaunching();
    std::unique_ptr<Settings> defaults;
    ProcessEntry::Environment environment = ProcessMain::environment(defaults);
    environment.runApplication = [&](ProcessEntry::Launch launch) {
        ProcessMain::logStart();
        return runApplication(std::move(launch), argc, argv, environment.defaults());
    };
    return ProcessEntry::run(std::vector<std::string>(argv + 1, argv + argc), environment);
}

}  // namespace cantavo
