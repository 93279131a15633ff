/*
 * Looks up another process by pid in /proc and waits for its end. ProcessExit::watch decides once
 * how the wait is done: with a process descriptor, wait polls it, and without one it hands over to
 * probe, which asks exists and isZombie again and again. The object owns its descriptor, so it can
 * be moved but not copied. The start time joins two files, the process's own stat and the boot
 * time in /proc/stat.
 */
#include "platform/system/ProcessInfo.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace cantavo::processes {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The time the machine booted, in whole seconds since 1970 ("btime" of /proc/stat).
std::optional<long long> bootTime() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("btime ", 0) == 0) {
            try {
                return std::stoll(line.substr(6));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// The process has ended and only waits for its parent to collect it: for a waiter, it is gone.
bool isZombie(pid_t pid) {
    auto stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    // The last ")" ends the command name, which may hold parentheses itself, and the state letter
    // stands two places on: "42 (a) b) Z 1" gives Z. An unreadable file counts as no zombie, which
    // leaves the answer to exists.
    auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

}  // namespace

std::optional<fs::path> executableOf(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminating zero and does not report a cut path, so a completely filled
    // buffer is taken as cut.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
    std::string path(target, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return fs::path(path);
}

std::optional<Date> startTimeOf(pid_t pid) {
    auto stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: the fields after it start after
    // the last ")". The start time is field 22, the 20th after the name.
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // The condition does the work: each pass overwrites the same string, so the twentieth field is
    // what remains. A shorter line puts the stream in its failed state, tested next.
    for (int i = 0; i < 20 && fields >> field; ++i) {}
    if (!fields) return std::nullopt;
    unsigned long long ticks = 0;
    try {
        ticks = std::stoull(field);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto boot = bootTime();
    long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || perSecond <= 0) return std::nullopt;
    // The file counts clock ticks since boot. Booted at second 1000, with 250 ticks at 100 per
    // second, the process started at 1000 + 2.5 = 1002.5.
    const double seconds = static_cast<double>(*boot) + static_cast<double>(ticks) / static_cast<double>(perSecond);
    return Date(std::chrono::duration_cast<Date::duration>(Seconds(seconds)));
}

// Signal 0 delivers nothing and only checks the target. The pid must be positive because kill
// takes 0 and negative numbers as process groups.
bool exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::optional<ProcessExit> ProcessExit::watch(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // errno from this call is tested for ESRCH below before exists runs, as its kill may overwrite
    // it.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) return ProcessExit(fd, pid);
    // Only "no such process" says it is gone; any other refusal leaves the probe of the pid.
    if (errno == ESRCH || !exists(pid)) return std::nullopt;
    return ProcessExit(-1, pid);
}

// The source is left with no descriptor and pid 0, so its destructor closes nothing and a wait on
// it returns true at once.
ProcessExit::ProcessExit(ProcessExit&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, 0)) {}

ProcessExit& ProcessExit::operator=(ProcessExit&& other) noexcept {
    // Without this test, a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

ProcessExit::~ProcessExit() {
    if (fd_ >= 0) ::close(fd_);
}

bool ProcessExit::probe(std::optional<Seconds> timeout) const {
    constexpr auto kProbeInterval = std::chrono::milliseconds(300);
    const auto deadline = std::chrono::steady_clock::now() + toDuration(timeout.value_or(Seconds(0)));
    while (exists(pid_) && !isZombie(pid_)) {
        const auto now = std::chrono::steady_clock::now();
        // Tested after the process itself, so a timeout of 0 still gets one look at it.
        if (timeout && now >= deadline) return false;
        // The last sleep is cut to the time left: a timeout of 1 s sleeps 300, 300, 300 and then
        // 100 ms.
        std::this_thread::sleep_for(
            timeout ? std::min<std::chrono::steady_clock::duration>(kProbeInterval, deadline - now) : kProbeInterval);
    }
    return true;
}

bool ProcessExit::wait(std::optional<Seconds> timeout) {
    if (fd_ < 0) return pid_ <= 0 || probe(timeout);
    const auto deadline = std::chrono::steady_clock::now() + toDuration(timeout.value_or(Seconds(0)));
    while (true) {
        int milliseconds = -1;
        if (timeout) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Held at 0 or above, because poll takes a negative time as waiting without end. The
            // time left is worked out anew on each pass, so signals do not lengthen the wait.
            milliseconds = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd entry{fd_, POLLIN, 0};
        int ready = ::poll(&entry, 1, milliseconds);
        // A process descriptor becomes readable when its process ends.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;
    }
}

}  // namespace cantavo::processes
