/*
 * Holds one process-wide override of the repository name behind a mutex. The setter checks an
 * identifier before it locks, so a rejected one leaves the earlier value in place; nullopt clears
 * the override and brings back the ModelChecksums repository.
 */
#include "engines/HighPerformanceModel.h"

#include <mutex>

#include "engines/ModelChecksums.h"
#include "platform/speech/RepositoryId.h"

namespace cantavo {
namespace {
std::mutex gLock;
std::optional<std::string> gReplayModelId;
}  // namespace

std::optional<std::string> HighPerformanceModel::replayModelId() {
    std::lock_guard lock(gLock);
    return gReplayModelId;
}

void HighPerformanceModel::setReplayModelId(std::optional<std::string> id) {
    if (id) RepositoryId::require(*id);
    std::lock_guard lock(gLock);
    gReplayModelId = std::move(id);
}

std::string HighPerformanceModel::repository() {
    if (auto id = replayModelId()) return *id;
    return ModelChecksums::repository(Engine::highPerformanceTranslation);
}

}  // namespace cantavo
