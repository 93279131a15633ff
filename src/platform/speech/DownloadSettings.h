#pragma once
#include <string>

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
    // Parallel range requests per file.
    int ranges = 8;
};

}  // namespace cantavo
