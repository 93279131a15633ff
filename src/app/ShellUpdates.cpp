/*
 * Forwards the shell's launch calls to the language-pack updater and the remote settings, sharing
 * ownership of each. The one decision made here is which cache folder the updater may be given.
 */
#include "app/ShellUpdates.h"

#include "settings/PackUpdater.h"
#include "settings/RemoteSettings.h"

namespace cantavo::shell {
namespace {

class Packs final : public PackUpdater {
public:
    explicit Packs(std::shared_ptr<cantavo::PackUpdater> updater) : updater_(std::move(updater)) {}
    std::filesystem::path baseCacheDirectory() const override { return updater_->baseCacheDirectory(); }
    // The launch names the group's folder inside the base one; a group id that would lead
    // elsewhere leaves the packs in the base folder.
    void setCacheDirectory(std::filesystem::path folder) override {
        const auto& base = updater_->baseCacheDirectory();
        // Paths are compared as text, without touching the disk. With the base /c, /c/g1 has the
        // parent /c and goes through cacheFolder with the name g1. A group id of ../x gives
        // /c/../x, whose parent is /c/.. and not /c, so the base is used; an id of a/b falls back
        // the same way.
        if (folder != base)
            folder = folder.parent_path() == base ? cantavo::PackUpdater::cacheFolder(base, folder.filename().string())
                                                  : base;
        updater_->setCacheDirectory(std::move(folder));
    }
    void useGroup(const std::optional<std::string>& groupID) override { updater_->useGroup(groupID); }
    void start() override { updater_->start(); }
    void checkFromMenu() override { updater_->checkFromMenu(); }

private:
    std::shared_ptr<cantavo::PackUpdater> updater_;
};

class Remote final : public RemoteSettings {
public:
    explicit Remote(std::shared_ptr<cantavo::RemoteSettings> settings) : settings_(std::move(settings)) {}
    void start() override { settings_->start(); }

private:
    std::shared_ptr<cantavo::RemoteSettings> settings_;
};

}  // namespace

std::unique_ptr<PackUpdater> packUpdaterOf(std::shared_ptr<cantavo::PackUpdater> updater) {
    return std::make_unique<Packs>(std::move(updater));
}

std::unique_ptr<RemoteSettings> remoteSettingsOf(std::shared_ptr<cantavo::RemoteSettings> settings) {
    return std::make_unique<Remote>(std::move(settings));
}

}  // namespace cantavo::shell
