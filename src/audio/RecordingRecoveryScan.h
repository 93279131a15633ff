#pragma once
// Repairs recordings cut off by a crash: a recording's header states its sizes only when it is
// finished, so a file left open reads as empty. The scan sets the sizes from the file's length
// (whole samples only). It touches only our own format (32-bit float mono) with a header that was
// never finished (no samples and nothing after them, as a recording's start writes it), and leaves
// alone files changed less than 300 s before the launch (a recording of another instance may still
// be running).
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/Time.h"

namespace cantavo {

struct RecordingRecoveryScan {
    static constexpr double kYoungSeconds = 300;
    static constexpr int kDepth = 3;  // documents / group / session folder / file

    struct Result {
        std::vector<std::filesystem::path> repaired;
        std::vector<std::filesystem::path> failed;
    };

    // Starts the scan of every recording folder (the documents folder and what is below it) on a
    // background thread of low priority and returns at once. The caller keeps the thread: its end
    // stops the scan at the next file and joins it.
    [[nodiscard]] static std::jthread start(Date launchedAt);
    // The scan itself, of `folder` and its subfolders; it ends early, between files, once `stop`
    // is requested.
    static Result scan(const std::filesystem::path& folder, Date launchedAt,
                       const std::function<void(const std::string&)>& log = {}, std::stop_token stop = {});
    // Repairs one file; true when it was repaired, false when it needed nothing or is not ours.
    // Throws Error when it needed repair and could not be repaired.
    static bool repair(const std::filesystem::path& file);
};

}  // namespace cantavo
