/*
 * Keeps one state file in step with the running session and ties it to a detached watchdog process
 * through a random token. Arming writes the file first and starts the watchdog second, updating
 * rewrites the file under the same token, and disarming removes it. An engaged token_ marks the
 * watch as armed, and while it is empty updates and disarming return at once. last_ holds the
 * state that the next update is compared with.
 */
#include "launch/CrashWatch.h"

#include <unistd.h>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Process.h"
#include "core/Uuid.h"
#include "log/SessionLog.h"
#include "platform/system/CrashWatchdog.h"

namespace cantavo {
namespace fs = std::filesystem;

CrashWatch::Environment CrashWatch::standard(MainExecutor& executor, SessionLog& log) {
    Environment environment;
    environment.executor = &executor;
    environment.log = &log;
    environment.file = CrashResume::standardFile();
    environment.reports = CrashResume::reportsFolder();
    environment.processName = CrashResume::kProcessName;
    std::error_code error;
    // With the error_code overload a failed read yields an empty path instead of an exception.
    environment.executable = fs::read_symlink("/proc/self/exe", error);
    environment.pid = ::getpid();
    environment.spawn = startDetached;
    return environment;
}

CrashWatch::CrashWatch(Environment environment) : environment_(std::move(environment)) {}

std::vector<std::string> CrashWatch::reopenCommand(const fs::path& executable) {
    return {executable.string(), std::string(CrashResume::kWatchdogArgument), "YES"};
}

void CrashWatch::note(const std::string& line) const { environment_.log->write(line, environment_.executor->date()); }

void CrashWatch::arm(CrashResume::State state) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    state.token = Uuid::make().text();
    try {
        CrashResume::write(state, environment_.file);
    } catch (const Error& error) {
        note("Crash resume: the resume file could not be written: " + error.description());
        return;
    }
    // Set only after the write succeeded, so a failed write changes nothing here and starts no
    // watchdog.
    token_ = state.token;
    last_ = state;

    CrashWatchdog::Arguments watchdog;
    watchdog.pid = environment_.pid;
    watchdog.file = environment_.file;
    watchdog.token = state.token;
    watchdog.reports = environment_.reports;
    watchdog.processName = environment_.processName;
    watchdog.passes = environment_.passes;
    watchdog.reopen = reopenCommand(environment_.executable);
    std::vector<std::string> command{environment_.executable.string()};
    for (auto& argument : CrashWatchdog::commandLine(watchdog)) command.push_back(std::move(argument));
    // Armed without a watchdog still lets the next launch by hand resume the session.
    if (!environment_.spawn(command))
        note("Crash resume: the watchdog could not start: " + environment_.executable.string() +
             " could not be started");
}

void CrashWatch::update(CrashResume::State state) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (!token_) return;
    state.token = *token_;
    // Equality covers every field, so the old time is copied in first: a state that differs from
    // last_ only in `updated` then compares equal and causes no write. The real time is stamped
    // after that test.
    if (last_) state.updated = last_->updated;
    if (last_ && *last_ == state) return;
    state.updated = environment_.executor->date();
    last_ = state;
    try {
        CrashResume::write(state, environment_.file);
    } catch (const Error&) {
        // The last good file still resumes the session, a little out of date.
    }
}

void CrashWatch::disarm() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (!token_) return;
    token_.reset();
    last_.reset();
    std::error_code ignored;
    fs::remove(environment_.file, ignored);
}

}  // namespace cantavo
