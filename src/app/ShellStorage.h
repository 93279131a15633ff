#pragma once
// The application's church groups and file cleanup as the shell uses them at launch: the group
// store behind `shell::GroupStore`, the cleanup of old logs and recordings behind
// `shell::FileCleanup`.
#include <memory>

#include "app/ShellServices.h"

namespace cantavo {
class GroupStore;
class SessionLog;
}  // namespace cantavo

namespace cantavo::shell {

// The store must outlive what this gives.
std::unique_ptr<GroupStore> groupStoreOf(cantavo::GroupStore& store);
// Writes its lines to `log`, whose Logs folder it cleans.
std::unique_ptr<FileCleanup> fileCleanupOf(SessionLog& log);

}  // namespace cantavo::shell
