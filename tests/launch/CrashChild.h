#pragma once
// A crashing child process for the tests of crash reports and the watchdog: this test program run
// again with only the child's test selected, which installs the crash-report writer and crashes
// as the environment says.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/Child.h"

namespace cantavo::testing {

struct CrashChild {
    // How the child crashes: a write to a page it may not touch, or abort(). "-later": only once
    // it is sent SIGUSR1, after it made the file "ready" in the report folder.
    static Child start(const std::string& how, const std::filesystem::path& reports, const std::filesystem::path& log) {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        return Child(spawnChild(
            {self.string(), "--gtest_filter=CrashChild.CrashesAsTold"},
            environmentWith({"CANTAVO_CRASH_CHILD=" + how, "CANTAVO_CRASH_REPORTS=" + reports.string()}), log));
    }
};

}  // namespace cantavo::testing
