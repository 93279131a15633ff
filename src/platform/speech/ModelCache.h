#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

namespace cantavo {

// A model that is not (or not wholly) in the model cache.
class ModelNotCached : public Error {
public:
    using Error::Error;
};

// The model cache: one folder per model repository, "<root>/<owner>/<name>", holding the
// repository's files at their relative paths. Downloads are written elsewhere under the root
// (".partial/<owner>/<name>/<path>.partial") and moved into the repository's folder only once a
// file is complete, so the repository folders hold whole files only.
class ModelCache {
public:
    explicit ModelCache(std::filesystem::path root);
    // The user's cache folder + "models".
    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }

    // The repository's folder (which may not exist yet). Throws InvalidRepositoryId.
    std::filesystem::path folder(std::string_view repo) const;
    // Where a file of the repository is written while it downloads, and the record of its parts.
    std::filesystem::path partialFile(std::string_view repo, std::string_view path) const;
    std::filesystem::path partialFolder(std::string_view repo) const;
    // Held while a download of the repository runs (by this process or another).
    std::filesystem::path lockFile(std::string_view repo) const;

    // The repository's folder when every file of `files` is in it as a regular file. With no
    // files given, the list of the last complete download of the repository serves. Throws
    // ModelNotCached naming the first missing file, InvalidRepositoryId for a bad identifier.
    std::filesystem::path completeFolder(std::string_view repo, const std::vector<std::string>& files = {}) const;

    // The files of the repository's last complete download, recorded by the downloader.
    void recordSnapshot(std::string_view repo, const std::vector<std::string>& files) const;
    std::optional<std::vector<std::string>> snapshot(std::string_view repo) const;

private:
    std::filesystem::path root_;
};

}  // namespace cantavo
