#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/speech/DownloadSettings.h"
#include "platform/speech/ModelCache.h"

namespace cantavo {

// Fills the model cache with a repository's files from the model hub (or a mirror), resumably.
class ModelDownloader {
public:
    explicit ModelDownloader(ModelCache cache) : cache_(std::move(cache)) {}

    const ModelCache& cache() const { return cache_; }

    // Makes `files` of the repository (all its files when none are given) complete in the
    // repository's cache folder and returns the folder. Files already there at their listed size
    // are kept; the others are fetched into their partial names (resuming what an earlier attempt
    // left) and moved into place once whole. `progress` gets the fraction of the bytes at hand
    // (0 to 1), from the transfer's thread. The repository identifier is checked before any
    // request. Throws HubError (also for a wanted file the hub does not list), FileError,
    // InvalidRepositoryId, CancellationError once `cancel` is raised.
    std::filesystem::path download(std::string_view repo, std::string_view revision,
                                   const std::vector<std::string>& files, const DownloadSettings& settings,
                                   const std::function<void(double)>& progress, const std::atomic<bool>& cancel) const;

private:
    ModelCache cache_;
};

}  // namespace cantavo
