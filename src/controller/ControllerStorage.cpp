/*
 * Thin adapters put the group store, the language-pack updater, the remote settings and the file
 * cleanup behind the interfaces the session controller calls. Each factory at the end wraps one
 * object and returns it as an interface pointer, so the adapter types stay private to the unnamed
 * namespace. Adapters over the group store, the settings and the log hold plain references, while
 * those over the updater and the remote settings share ownership. The adapters cache nothing, so
 * every call reaches the wrapped object.
 */
#include "controller/ControllerStorage.h"

#include "settings/FileCleanup.h"
#include "settings/GroupFolder.h"
#include "settings/GroupStore.h"
#include "settings/PackUpdater.h"
#include "settings/RemoteSettings.h"

namespace cantavo::controller {
namespace {

namespace fs = std::filesystem;

class StoreGroups final : public Groups {
public:
    explicit StoreGroups(GroupStore& store) : store_(store) {}
    std::optional<std::string> activeGroupID() const override { return store_.activeGroupID(); }
    fs::path documents() const override { return GroupFolder::documents(); }
    std::optional<std::string> folderName() const override { return GroupFolder::name(); }
    std::size_t count() const override { return store_.groups().get().size(); }
    std::string name(const std::string& groupID) const override { return store_.groupName(groupID); }
    Connection observe(std::function<void(const Change&)> changed) override {
        // The lambda owns the callback and does not capture this adapter, so a subscription does
        // not depend on the adapter staying alive. The store's change is copied field by field to
        // keep its type out of the controller's interface.
        return store_.changed.connect([changed = std::move(changed)](const GroupStore::Change& change) {
            changed(Change{change.from, change.to, change.fromID, change.toID});
        });
    }

private:
    GroupStore& store_;
};

// A switch of group waits while captions run.
class StoreActivity final : public SessionActivity {
public:
    explicit StoreActivity(GroupStore& store) : store_(store) {}
    void sessionActive(bool active) override { store_.setSessionActive(active); }

private:
    GroupStore& store_;
};

// Works for a service with a `setSessionActive(bool)`; the shared pointer keeps that service alive
// as long as the adapter.
template <class Service>
class ServiceActivity final : public SessionActivity {
public:
    explicit ServiceActivity(std::shared_ptr<Service> service) : service_(std::move(service)) {}
    void sessionActive(bool active) override { service_->setSessionActive(active); }

private:
    std::shared_ptr<Service> service_;
};

class Cleanup final : public FileCleanup {
public:
    Cleanup(Settings& defaults, SessionLog& log) : defaults_(defaults), log_(log) {}
    void run(const std::set<std::string>& keepLogs, const std::set<fs::path>& keepRecordings, Date now) override {
        // The qualification matters: plain `FileCleanup` in this namespace is the interface, while
        // the work is done by the application's class of the same name.
        cantavo::FileCleanup::run(keepLogs, keepRecordings, now, defaults_, log_);
    }
    void cleanRecordings(const std::set<fs::path>& keep, Date now) override {
        cantavo::FileCleanup::cleanRecordings(keep, now, defaults_);
    }
    std::optional<std::uint64_t> freeBytes(const fs::path& folder) const override {
        auto bytes = cantavo::FileCleanup::freeBytes(folder);
        // No answer stays empty instead of turning into 0, which would read as a full disk.
        if (!bytes) return std::nullopt;
        return static_cast<std::uint64_t>(*bytes);
    }

private:
    Settings& defaults_;
    SessionLog& log_;
};

}  // namespace

std::shared_ptr<Groups> groupsOf(GroupStore& store) { return std::make_shared<StoreGroups>(store); }

std::shared_ptr<SessionActivity> sessionActivityOf(GroupStore& store) { return std::make_shared<StoreActivity>(store); }

std::shared_ptr<SessionActivity> sessionActivityOf(std::shared_ptr<PackUpdater> updater) {
    return std::make_shared<ServiceActivity<PackUpdater>>(std::move(updater));
}

std::shared_ptr<SessionActivity> sessionActivityOf(std::shared_ptr<RemoteSettings> settings) {
    return std::make_shared<ServiceActivity<RemoteSettings>>(std::move(settings));
}

std::shared_ptr<FileCleanup> fileCleanupOf(Settings& defaults, SessionLog& log) {
    return std::make_shared<Cleanup>(defaults, log);
}

}  // namespace cantavo::controller
