/*
 * Adapts the group store and the static file cleanup to the shell's interfaces by plain
 * forwarding. Both adapters hold references, so the store and the log must outlive them.
 */
#include "app/ShellStorage.h"

#include "settings/FileCleanup.h"
#include "settings/GroupStore.h"

namespace cantavo::shell {
namespace {

class StoreGroups final : public GroupStore {
public:
    explicit StoreGroups(cantavo::GroupStore& store) : store_(store) {}
    std::optional<std::string> activeGroupID() const override { return store_.activeGroupID(); }
    std::string groupName(const std::string& groupID) const override { return store_.groupName(groupID); }
    void setOnGroupChange(std::function<void(const std::optional<std::string>&)> hook) override {
        // The hook goes straight to the store and is not kept here, so it can still be called
        // after this adapter is gone.
        store_.setOnGroupChange(std::move(hook));
    }

private:
    cantavo::GroupStore& store_;
};

class Cleanup final : public FileCleanup {
public:
    explicit Cleanup(SessionLog& log) : log_(log) {}
    void run(const std::set<std::string>& keepLogs, const std::set<std::filesystem::path>& keepRecordings, Date now,
             Settings& defaults) override {
        // The qualified name is needed: a bare FileCleanup here is the interface, whose run()
        // takes no log.
        cantavo::FileCleanup::run(keepLogs, keepRecordings, now, defaults, log_);
    }

private:
    SessionLog& log_;
};

}  // namespace

std::unique_ptr<GroupStore> groupStoreOf(cantavo::GroupStore& store) { return std::make_unique<StoreGroups>(store); }

std::unique_ptr<FileCleanup> fileCleanupOf(SessionLog& log) { return std::make_unique<Cleanup>(log); }

}  // namespace cantavo::shell
