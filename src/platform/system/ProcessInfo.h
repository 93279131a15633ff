#pragma once
// What /proc says about another process, and waiting for one to end.
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "core/Time.h"

namespace cantavo::processes {

// The program file the process runs, without the " (deleted)" Linux adds once it was replaced;
// nothing when the process is gone or not ours to look at.
std::optional<std::filesystem::path> executableOf(pid_t pid);
// When the process started, to the clock tick; nothing when it is gone.
std::optional<Date> startTimeOf(pid_t pid);
// The process exists: a signal could reach it, or only permission stands in the way.
bool exists(pid_t pid);

// A process watched until it ends, through a process file descriptor: unlike a probe of the pid,
// it cannot mistake a later process that was given the same pid for this one. Where the kernel
// gives none (too old, or a container's filter refuses the call), the pid is probed every 0.3 s
// instead, and a process that ended but is not collected yet counts as ended.
class ProcessExit {
public:
    // Nothing when the process is already gone.
    static std::optional<ProcessExit> watch(pid_t pid);
    ProcessExit(ProcessExit&& other) noexcept;
    ProcessExit& operator=(ProcessExit&& other) noexcept;
    ProcessExit(const ProcessExit&) = delete;
    ProcessExit& operator=(const ProcessExit&) = delete;
    ~ProcessExit();

    // Waits at most `timeout` (none: for as long as it takes); true once the process has ended.
    bool wait(std::optional<Seconds> timeout);
    // False while it is watched by probing its pid.
    bool hasDescriptor() const { return fd_ >= 0; }

private:
    ProcessExit(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    bool probe(std::optional<Seconds> timeout) const;
    int fd_ = -1;
    pid_t pid_ = 0;
};

}  // namespace cantavo::processes
