/*
 * Keeps one plan file per group in the folder WorshipLibrary gives for that group. save() creates
 * the folder, then writes the plan's JSON; load() returns nothing at the first step that fails.
 * The shorter overloads fill in the shared session log, or the active group and its base folder.
 */
#include "worship/songs/WorshipPlanStore.h"

#include "core/Files.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"
#include "worship/songs/WorshipLibrary.h"

namespace cantavo::WorshipPlanStore {

namespace fs = std::filesystem;

void save(const WorshipPlan& plan, const std::optional<std::string>& group, const fs::path& base, SessionLog& log) {
    try {
        const fs::path folder = WorshipLibrary::folderToWrite(group, base);
        files::createFolder(folder);
        files::writeAtomically(folder / kFileName, plan.json());
    } catch (const Error& error) {
        log.write("Worship: the plan could not be kept on this computer: " + error.description(), log.now());
    }
}

void save(const WorshipPlan& plan, const std::optional<std::string>& group, const fs::path& base) {
    save(plan, group, base, SessionLog::shared());
}

void save(const WorshipPlan& plan) { save(plan, GroupFolder::name(), GroupFolder::base()); }

std::optional<WorshipPlan> load(const std::optional<std::string>& group, const fs::path& base) {
    const auto folder = WorshipLibrary::folderOf(group, base);
    if (!folder) return std::nullopt;
    const auto bytes = files::readIfPresent(*folder / kFileName);
    if (!bytes) return std::nullopt;
    // Text that does not decode gives the same empty result as a missing file, so callers cannot
    // tell the two apart.
    return WorshipPlan::fromJson(*bytes);
}

std::optional<WorshipPlan> load() { return load(GroupFolder::name(), GroupFolder::base()); }

}  // namespace cantavo::WorshipPlanStore
