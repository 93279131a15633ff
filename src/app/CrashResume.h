#pragma once
// What a launch decides about the session a crash may have cut off.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/Time.h"

namespace cantavo {

class Settings;

struct CrashResume {
    // The argument the crash watchdog reopens the application with.
    static constexpr std::string_view kWatchdogArgument = "-CantavoCrashRestart";

    struct Decision {
        enum class Kind {
            nothing,  // no readable state, the old process still runs, or no crash report names it
            stale,    // it crashed more than 300 s ago: not resumed
            tooMany,  // it crashed, but resumed too often in the last 600 s: not resumed
            resume,   // resume the session
        };
        Kind kind = Kind::nothing;
        Date crashed{};  // stale, tooMany and resume
        int count = 0;   // tooMany: the resumes in the last 600 s

        bool operator==(const Decision&) const = default;
    };

    // What the process entry leaves for the main window: the decision, and whether the crash
    // watchdog started this process.
    struct HandOver {
        Decision decision;
        bool byWatchdog = false;
        bool operator==(const HandOver&) const = default;
    };

    // Reads the state file the crash watch keeps while captions run, looks for the crash report
    // of its process in `reports` and decides. Nothing on this system writes that file or the
    // reports yet, so no crash is ever confirmed: the decision is `nothing` and the file is left
    // as it is.
    static Decision atLaunch(const std::filesystem::path& file, const std::filesystem::path& reports,
                             const std::string& processName, Settings& defaults, Date now);
};

}  // namespace cantavo
