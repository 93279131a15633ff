#pragma once
// A crashing child process for the tests of crash reports, the watchdog and what the next launch
// makes of a crash: the test program run again with only its child's test selected, which
// installs the crash-report writer and crashes as the environment says.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/CrashReports.h"
#include "support/Child.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

struct CrashChild {
    // How the child crashes: a write to a page it may not touch, or abort(). "-later": only once
    // it is sent SIGUSR1, after it made the file "ready" in the report folder. `more`: further
    // "NAME=value" settings of the child's environment.
    static Child start(const std::string& how, const std::filesystem::path& reports, const std::filesystem::path& log,
                       std::vector<std::string> more = {}) {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        more.push_back("CANTAVO_CRASH_CHILD=" + how);
        more.push_back("CANTAVO_CRASH_REPORTS=" + reports.string());
        return Child(spawnChild({self.string(), "--gtest_filter=CrashChild.CrashesAsTold"}, environmentWith(more), log));
    }

    // The child's side: whether this program runs as a crash child (else the caller skips).
    static bool isChild() { return std::getenv("CANTAVO_CRASH_CHILD") && std::getenv("CANTAVO_CRASH_REPORTS"); }

    // Installs the writer as "Cantavo" and crashes as told; returns only when the crash did not
    // happen (the caller fails).
    static void crashAsTold() {
        const std::string mode = std::getenv("CANTAVO_CRASH_CHILD");
        const std::filesystem::path reports = std::getenv("CANTAVO_CRASH_REPORTS");
        // No core file: the crash is the point.
        ::prctl(PR_SET_DUMPABLE, 0);
        if (!CrashReports::installWriter(reports, "Cantavo")) return;
        if (mode.ends_with("-later")) {
            sigset_t go;
            sigemptyset(&go);
            sigaddset(&go, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &go, nullptr);
            writeFile(reports / "ready", "");
            int received = 0;
            ::sigwait(&go, &received);
        }
        if (mode.starts_with("abort")) std::abort();
        // A real fault, not a signal sent: a write to a page without access.
        auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        page[0] = 1;
    }
};

}  // namespace cantavo::testing
