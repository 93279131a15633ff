/*
 * Replaces the running process with a fresh one by way of a helper, which is this same program
 * started in another mode. The helper gets this process's id and is started before the quit is
 * requested, so it is already there to wait when this process ends.
 */
#include "app/AppRelaunch.h"

#include <unistd.h>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Process.h"
#include "platform/system/Relauncher.h"

namespace cantavo {
namespace fs = std::filesystem;

AppRelaunch::Environment AppRelaunch::standard(MainExecutor& executor, SessionLog& log,
                                               std::function<void()> terminate) {
    Environment environment;
    environment.executor = &executor;
    environment.log = &log;
    std::error_code error;
    environment.executable = fs::read_symlink("/proc/self/exe", error);
    environment.pid = ::getpid();
    environment.spawn = startDetached;
    environment.terminate = std::move(terminate);
    return environment;
}

AppRelaunch::AppRelaunch(Environment environment)
    : environment_(std::move(environment)), appLog_("app", *environment_.log) {}

void AppRelaunch::setSaveChoices(std::function<void()> action) { saveChoices_ = std::move(action); }

void AppRelaunch::now() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // Saved first, while the application's state is still whole; the choices stay saved even if
    // the start below fails.
    saveChoices_();
    // The new process starts without options, so it takes the saved choices.
    const std::string program = environment_.executable.string();
    // The program comes first, as the thing to start, followed by the relauncher's arguments,
    // which name the program again as the one to reopen.
    std::vector<std::string> command{program};
    for (auto& argument : Relauncher::commandLine({environment_.pid, {program}}))
        command.push_back(std::move(argument));
    if (!environment_.spawn(command)) {
        appLog_.notice("Relaunch failed: " + program + " could not be started");
        return;
    }
    appLog_.notice("Relaunch requested");
    environment_.terminate();
}

}  // namespace cantavo
