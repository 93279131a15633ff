#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/speech/DownloadSettings.h"

namespace cantavo {

// One file to fetch with range requests.
struct RangedDownloadRequest {
    std::string url;
    std::uint64_t size = 0;         // as the hub lists it
    std::string identity;           // the hub's content id: parts of another version are not kept
    std::filesystem::path partial;  // the file being written; its parts are recorded beside it
    DownloadSettings settings;
    std::string label;  // names the file in errors ("owner/name: int4/config.json")
};

// Fetches one file in up to `settings.ranges` parallel range requests into a partial file,
// resuming from the parts an earlier attempt left (recorded in "<partial>.parts"). A range whose
// connection drops or stalls for the stall time-out is asked for again from where it got; a
// server that ignores ranges is read from the start in one request.
class RangedDownload {
public:
    // Bytes of the partial file that a new attempt keeps.
    static std::uint64_t resumableBytes(const RangedDownloadRequest& request);

    // Returns once `partial` holds the whole file (flushed to disk, parts record removed).
    // `onBytes` gets each count of newly written bytes, on the transfer's thread. Throws HubError
    // when the server refuses the file or the transfers keep failing, FileError when the disk
    // cannot take it, CancellationError once `cancel` is raised; the parts got so far are kept.
    static void run(const RangedDownloadRequest& request, const std::function<void(std::uint64_t)>& onBytes,
                    const std::atomic<bool>& cancel);
};

}  // namespace cantavo
