#pragma once
// What a launch decides about the session a crash may have cut off. While captions run, the crash
// watch keeps a small state file describing the session; the next launch reads and removes it,
// confirms the crash through the crash report of the old process, and resumes the session unless
// the crash is too old or the application has restarted itself too often.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"
#include "launch/LaunchOptions.h"

namespace cantavo {

class Settings;

struct CrashResume {
    // The name this process's crash reports carry.
    static constexpr const char* kProcessName = "Cantavo";
    // The argument the crash watchdog reopens the application with.
    static constexpr std::string_view kWatchdogArgument = "-CantavoCrashRestart";
    // The per-user list of launches that decided to resume, newest first.
    static constexpr std::string_view kRestartsKey = "crashRestarts";
    // A crash older than this is not resumed.
    static constexpr double kResumeWindowSeconds = 300;
    // Restarts within this span count towards the limit.
    static constexpr double kRestartSpanSeconds = 600;
    static constexpr int kRestartLimit = 3;

    // The display windows open at the crash.
    struct Windows {
        bool projector = false;
        bool projectorCovering = false;  // the projector covered its display full screen
        bool overlay = false;
        bool operator==(const Windows&) const = default;
    };

    // The crash-resume file's record.
    struct State {
        std::string token;  // one arming of the crash watch
        std::int32_t pid = 0;
        Date started{};     // the session's start
        Date updated{};     // the last change of the state
        std::string input;  // raw values, kept as stored
        std::string from;
        std::string to;
        std::optional<std::string> deviceUID;
        std::optional<std::string> mediaFile;
        std::optional<std::string> youtubeURL;
        std::optional<double> position;  // seconds into the video or media file
        std::string endText;             // the "To" time field ("" for none)
        bool worshipOn = false;
        std::optional<std::string> worshipPlan;
        std::optional<std::int64_t> worshipSong;  // from 0; a file's is a 32-bit index
        std::optional<std::int64_t> worshipLine;  // from 0; a file's is a 32-bit index
        bool followsSinging = false;
        Windows windows;

        bool operator==(const State&) const = default;

        // The file's text: compact, keys sorted, absent values left out, dates in seconds since
        // 2001-01-01 UTC, "/" written "\/". Throws Error for a position that is not finite.
        std::string json() const;
        // Nothing for text that is not JSON, lacks a required key or has a value of the wrong type
        // (a worship song or line that no plan can hold among them).
        static std::optional<State> fromJson(std::string_view text);
    };

    struct Decision {
        enum class Kind {
            nothing,  // no readable state, the old process still runs, or no crash report names it
            stale,    // it crashed more than 300 s ago: not resumed
            tooMany,  // it crashed, but resumed too often in the last 600 s: not resumed
            resume,   // resume the session
        };
        Kind kind = Kind::nothing;
        Date crashed{};              // stale, tooMany and resume
        int count = 0;               // tooMany: the resumes in the last 600 s
        std::optional<State> state;  // resume: the session to resume

        bool operator==(const Decision&) const = default;
    };

    // What the process entry leaves for the main window: the decision, and whether the crash
    // watchdog started this process.
    struct HandOver {
        Decision decision;
        bool byWatchdog = false;
        bool operator==(const HandOver&) const = default;
    };

    // Whether the process that wrote a state still runs: a pid of a process that started before
    // the session did.
    using AliveProbe = std::function<bool(pid_t pid, Date started)>;

    // The state file and the crash-report folder, in the application support folder.
    static std::filesystem::path standardFile();
    static std::filesystem::path reportsFolder();

    // Creates the file's folder and replaces the file in one step, private to this user. Throws
    // Error.
    static void write(const State& state, const std::filesystem::path& file);

    // Reads the state file, removes it once its process is known to be gone, looks for the crash
    // report of that process in `reports` and decides; a resume is added to "crashRestarts".
    // Never throws: what cannot be read narrows the decision towards `nothing`.
    static Decision atLaunch(const std::filesystem::path& file, const std::filesystem::path& reports,
                             const std::string& processName, Settings& defaults, Date now,
                             const AliveProbe& isAlive = processIsAlive);
    // The real probe. Linux reuses pids, and a new instance may even be given the old one: the pid
    // counts only when it is not this process, runs a Cantavo executable, and that process started
    // no later than the session.
    static bool processIsAlive(pid_t pid, Date started);

    // The dates no later than `now` and less than 600 s before it, in their order.
    static std::vector<Date> recentRestarts(const std::vector<Date>& dates, Date now);
    // The launch options that resume a state; nothing when it cannot be resumed.
    static std::optional<LaunchOptions> launchOptions(
        const State& state, const std::function<bool(const std::filesystem::path&)>& fileExists = {});
    // One line describing the state for the session log, e.g. "YouTube from 41:55, Korean + English
    // interpreter → English; Worship (song 2, line 5); projector, subtitle overlay".
    static std::string summary(const State& state, bool worshipResumes);
    // The operator's notice when the restarts are too many.
    static std::string tooManyNotice(int count, Date crashed);
    // "HH:mm:ss", local time.
    static std::string clock(Date date);
};

}  // namespace cantavo
