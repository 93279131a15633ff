#pragma once
// The language-pack updater and the publisher's remote settings as the shell uses them at launch.
// Each holds its service for as
// long as it lives.
#include <memory>

#include "app/ShellServices.h"

namespace cantavo {
class PackUpdater;
class RemoteSettings;
}  // namespace cantavo

namespace cantavo::shell {

std::unique_ptr<PackUpdater> packUpdaterOf(std::shared_ptr<cantavo::PackUpdater> updater);
std::unique_ptr<RemoteSettings> remoteSettingsOf(std::shared_ptr<cantavo::RemoteSettings> settings);

}  // namespace cantavo::shell
