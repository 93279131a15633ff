#pragma once
// The crash reports this application writes for itself (Linux keeps none a program can find):
// "<process name>-<time>.ips" in a folder of its own, each naming the crashed process as
// `"pid" : <pid>,` with the signal and the raw stack. The crash resume at launch and the watchdog
// both look for the report of a process that ended.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"

namespace cantavo {

struct CrashReports {
    struct Report {
        std::filesystem::path path;
        Date modified;
    };

    // The folder's reports of the named process: "<name>-*.ips", with their modification dates.
    // A folder that cannot be listed, and an entry whose date cannot be read, give nothing.
    static std::vector<Report> list(const std::filesystem::path& folder, std::string_view processName);
    // The report's text names the process: `"pid"`, optional white space, a colon, optional white
    // space, the pid in decimal and then a character that is not a digit.
    static bool namesProcess(std::string_view text, pid_t pid);

    // Makes this process write a report into `folder` (made 0700 when missing) when it dies of
    // SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT, and then die of that signal as it would have.
    // Everything the handler needs is prepared here, so that at the crash it only makes async-
    // signal-safe calls, on a stack of its own. Returns false when the folder cannot be made.
    // Once per process; later calls change the folder and the name.
    static bool installWriter(const std::filesystem::path& folder, std::string_view processName);
};

}  // namespace cantavo
