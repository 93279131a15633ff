/*
 * Maps repository identifiers to paths under one root and decides whether a repository is wholly
 * present. Identifiers pass through RepositoryId::require before they become part of a path, so a
 * bad one throws first. The downloader fills partial files, moves them into the repository's
 * folder and calls recordSnapshot last; completeFolder relies on that record when it is given no
 * file list.
 */
#include "platform/speech/ModelCache.h"

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonWriter.h"
#include "platform/speech/RepositoryId.h"

namespace cantavo {

namespace fs = std::filesystem;

ModelCache::ModelCache(fs::path root) : root_(std::move(root)) {}

fs::path ModelCache::defaultRoot() { return folders::caches() / "models"; }

fs::path ModelCache::folder(std::string_view repo) const {
    auto id = RepositoryId::require(repo);
    return root_ / id.owner / id.name;
}

fs::path ModelCache::partialFolder(std::string_view repo) const {
    auto id = RepositoryId::require(repo);
    return root_ / ".partial" / id.owner / id.name;
}

fs::path ModelCache::partialFile(std::string_view repo, std::string_view path) const {
    // The suffix is added to the whole path, "a/b.bin" becoming "a/b.bin.partial"; the downloader
    // cuts it off again to find the target.
    return partialFolder(repo) / (std::string(path) + ".partial");
}

fs::path ModelCache::lockFile(std::string_view repo) const {
    auto id = RepositoryId::require(repo);
    return root_ / ".partial" / id.owner / (id.name + ".lock");
}

static fs::path snapshotFile(const fs::path& root, std::string_view repo) {
    auto id = RepositoryId::require(repo);
    // Appended rather than set as an extension, so that a name such as "model-1.5" keeps its ".5".
    return root / ".snapshots" / id.owner / (id.name + ".json");
}

fs::path ModelCache::completeFolder(std::string_view repo, const std::vector<std::string>& files) const {
    fs::path dir = folder(repo);
    std::vector<std::string> wanted = files;
    if (wanted.empty()) {
        auto recorded = snapshot(repo);
        if (!recorded || recorded->empty()) throw ModelNotCached(std::string(repo) + " is not in the model cache");
        wanted = *recorded;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a linked folder, or a linked file below, counts as
    // not cached.
    if (!fs::is_directory(fs::symlink_status(dir, ec)))
        throw ModelNotCached(std::string(repo) + " is not in the model cache");
    for (const auto& path : wanted) {
        if (!isSafeRelativePath(path) || !fs::is_regular_file(fs::symlink_status(dir / path, ec)))
            throw ModelNotCached(std::string(repo) + ": " + path + " is missing from the model cache");
    }
    return dir;
}

void ModelCache::recordSnapshot(std::string_view repo, const std::vector<std::string>& files) const {
    fs::path file = snapshotFile(root_, repo);
    files::createFolder(file.parent_path());
    files::writeAtomically(file, writeJson(nlohmann::json(files)));
}

std::optional<std::vector<std::string>> ModelCache::snapshot(std::string_view repo) const {
    auto text = files::readIfPresent(snapshotFile(root_, repo));
    if (!text) return std::nullopt;
    try {
        auto json = nlohmann::json::parse(*text);
        std::vector<std::string> files;
        for (const auto& item : json) {
            // One unusable entry voids the whole record: a shortened list would let completeFolder
            // accept a repository that lacks files.
            if (!item.is_string() || !isSafeRelativePath(item.get<std::string>())) return std::nullopt;
            files.push_back(item.get<std::string>());
        }
        return files;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace cantavo
