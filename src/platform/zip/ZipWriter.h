#pragma once
// Our layer over libzip for writing zip archives: folders and files added under names of our
// choosing, compressed with deflate, the archive written through a temporary file that replaces
// the target only when complete.
#include <filesystem>
#include <memory>
#include <string>

#include "core/Error.h"

namespace cantavo::zip {

class ZipError : public Error {
public:
    using Error::Error;
};

class ZipWriter {
public:
    // Starts an archive that will replace `archive` when closed. Throws ZipError.
    explicit ZipWriter(const std::filesystem::path& archive);
    ~ZipWriter();  // without close(), nothing is written
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A folder entry ("Session/"); `name` uses "/" between folders. Throws ZipError.
    void addFolder(const std::string& name);
    // The file at `source`, read when the archive is closed, under `name`. Throws ZipError.
    void addFile(const std::string& name, const std::filesystem::path& source);
    // Writes the archive. Throws ZipError.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Archives `folder` with everything in it under one top folder of the folder's own name, as
// "Name/", "Name/a.srt", "Name/sub/", ... Throws ZipError.
void archiveFolder(const std::filesystem::path& folder, const std::filesystem::path& archive);

}  // namespace cantavo::zip
