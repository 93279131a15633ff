#pragma once
// The application's church groups and file cleanup as the session controller uses them: the
// group store behind `Groups` (and told of every change of the session's running state), the
// cleanup of old logs and recordings behind `FileCleanup`.
#include <memory>

#include "controller/ControllerServices.h"

namespace cantavo {
class GroupStore;
class PackUpdater;
class RemoteSettings;
class SessionLog;
class Settings;
}  // namespace cantavo

namespace cantavo::controller {

// The store must outlive what these give.
std::shared_ptr<Groups> groupsOf(GroupStore& store);
std::shared_ptr<SessionActivity> sessionActivityOf(GroupStore& store);
// The language-pack updater and the remote settings, each told of every start and stop.
std::shared_ptr<SessionActivity> sessionActivityOf(std::shared_ptr<PackUpdater> updater);
std::shared_ptr<SessionActivity> sessionActivityOf(std::shared_ptr<RemoteSettings> settings);
// The cleanup reads its settings from `defaults` and writes its lines to `log`, whose Logs folder
// it cleans.
std::shared_ptr<FileCleanup> fileCleanupOf(Settings& defaults, SessionLog& log);

}  // namespace cantavo::controller
