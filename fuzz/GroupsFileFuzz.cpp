// The church groups file as a hostile disk may hold it, read by the store at launch. Every group
// the store keeps has an id that is one plain folder name and a display name that is one folder
// name a Linux disk takes; what it keeps writes and reads back the same.
#include <chrono>

#include "FuzzTarget.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"
#include "settings/GroupStore.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    if (auto stored = GroupStore::readStored(input)) {
        for (const auto& group : stored->groups) {
            if (!GroupFolder::isPlainComponent(group.id)) fuzz::broken("a kept id is no plain folder name");
        }
        if (GroupStore::readStored(GroupStore::storedText(*stored)) != stored)
            fuzz::broken("a groups file that was read does not write and read back the same");
    }

    const auto file = fuzz::scratchFile("groups.json", input);
    std::filesystem::remove(file.string() + ".unreadable");
    ManualExecutor executor;
    auto defaults = Settings::inMemory();
    static SessionLog log(fuzz::scratchFolder() / "Logs", [] { return Date(std::chrono::seconds(1'800'000'000)); });
    GroupStore store(executor, *defaults, log, file, fuzz::scratchFolder() / "Documents");
    for (const auto& group : store.groups().get()) {
        const std::string name = store.groupName(group.id);
        if (name.size() > 255 || name.find('/') != std::string::npos || !text::isValidUtf8(name))
            fuzz::broken("a display name that is no folder name");
        for (char c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fuzz::broken("a control character in a folder name");
        }
    }
    if (auto folder = GroupFolder::name(); folder && (folder->empty() || folder->size() > 255))
        fuzz::broken("a group folder name no disk takes");
    GroupFolder::setName(std::nullopt);
    return 0;
}
