#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Time.h"

namespace cantavo {

// How one model download runs. Passed with every call, so that loads running at the same time
// never see each other's settings.
struct DownloadSettings {
    // Base address of the model hub, or of a mirror that serves the same paths
    // (for example "https://huggingface.co").
    std::string hubAddress;
    // A transfer that moves no byte for this long is ended and tried again from where it got.
    Seconds stallTimeout{180};
    // Parallel range requests per file (at most kMostRanges are made).
    int ranges = 8;
    static constexpr int kMostRanges = 16;
};

// The download settings an operator may give in the process environment. They are read, never
// written: the program passes them on with each download.
struct DownloadEnvironment {
    static constexpr const char* kStallTimeoutVariable = "CANTAVO_DOWNLOAD_STALL_TIMEOUT";  // whole seconds
    static constexpr const char* kRangesVariable = "CANTAVO_DOWNLOAD_RANGES";               // per file
    static constexpr long kLongestStallTimeout = 86'400;

    std::optional<Seconds> stallTimeout;
    std::optional<int> ranges;
    // A line for each variable that is set to something unusable (and so left out).
    std::vector<std::string> ignored;

    // The settings `lookup` gives: a variable's value, or null when it is not set.
    static DownloadEnvironment read(const std::function<const char*(const char*)>& lookup);
    // The process environment's settings, read on the first call only.
    static const DownloadEnvironment& process();
};

}  // namespace cantavo
