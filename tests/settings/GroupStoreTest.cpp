/*
 * Tests how a GroupStore keeps the groups of this computer and which documents folder GroupFolder
 * answers meanwhile. A Rig builds a store over temporary files and records its alerts, changes,
 * renames and hook calls; a test drives the store, then compares these records, the log, the
 * settings and the files. The groups file holds the groups and the one in use, the settings hold
 * chosen names and Bible choices, and GroupFolder holds one folder name for the whole process.
 * With one group the documents lie in the base folder, with more in a folder named after the group
 * in use.
 */
#include "settings/GroupStore.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"
#include "support/LogLines.h"
#include "support/PermissionsApply.h"
#include "support/TempFolder.h"

#include "DocumentsFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;
using Change = GroupStore::Change;
using Rename = GroupStore::Rename;

// A store of its own: a documents folder, a groups file, settings in memory, and what it told.
struct Rig {
    // The order of the members matters: the log and the groups file take their paths from
    // documents, and the store uses the executor, settings and log. Destruction runs backwards, so
    // the store goes while what it refers to still stands.
    testing::DocumentsFolder documents;
    ManualExecutor executor;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    SessionLog log{documents.temp / "Logs", [this] { return executor.date(); }};
    fs::path file = documents.temp / "Support" / "groups.json";
    std::unique_ptr<GroupStore> store;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<Change> changes;
    std::vector<Rename> renames;
    std::vector<std::optional<std::string>> hooks;
    Connection changed;
    Connection renamed;

    Rig() { make(); }

    // Replaces the store with a new one over the same settings, log and file, as a restart would;
    // a test that writes the groups file itself calls this to have it read. The constructor ends
    // before the callbacks are set, so what it tells by alert, hook or signal is not in the lists,
    // while its log lines are kept.
    GroupStore& make() {
        store = std::make_unique<GroupStore>(executor, *defaults, log, file, base());
        store->setAlert([this](const std::string& message, const std::string& informative) {
            alerts.emplace_back(message, informative);
        });
        store->setOnGroupChange([this](const std::optional<std::string>& id) { hooks.push_back(id); });
        changed = store->changed.connect([this](const Change& change) { changes.push_back(change); });
        renamed = store->renamed.connect([this](const Rename& rename) { renames.push_back(rename); });
        return *store;
    }

    fs::path base() const { return documents.documents() / "Cantavo"; }

    // The lines logged so far, without their times.
    std::vector<std::string> lines() { return testing::loggedLines(log); }

    // Goes through groupName(), so a chosen name stands in place of the group's own.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& group : store->groups().get()) out.push_back(store->groupName(group.id));
        return out;
    }
};

TEST(GroupStore, OneGroupUsesTheBaseFolderAndStillAnswersItsName) {
    Rig rig;
    GroupStore& store = *rig.store;
    EXPECT_TRUE(store.groups().get().empty());
    const std::string grace = store.addGroup("Grace");
    EXPECT_EQ(store.groupInUse().get(), (GroupStore::Group{grace, "Grace"}));
    // A Change holds the names before and after, the ids before and after, and a flag that is
    // false here and on removal but true after switchGroup(). Empty strings stand for no group.
    EXPECT_EQ(rig.changes, (std::vector<Change>{{"", "Grace", "", grace, false}}));
    // With a single group there is no active id and no folder name, though groupInUse() does name
    // the group. Code that asks for the active id has to allow for nullopt.
    EXPECT_EQ(store.activeGroupID(), std::nullopt);
    EXPECT_EQ(rig.hooks.back(), std::nullopt);
    EXPECT_EQ(GroupFolder::name(), std::nullopt);
    EXPECT_EQ(GroupFolder::documents(), rig.base());
    EXPECT_EQ(store.groupName(grace), "Grace");

    // A rename tells of it but copies nothing: the documents are in the base folder.
    writeFile(rig.base() / ".worship-songs.json", "songs");
    store.renameGroup(grace, "Grace Church");
    EXPECT_EQ(store.groupName(grace), "Grace Church");
    // The chosen name is stored beside the group's own name and not over it, which lets the name
    // fall back to Grace further down.
    EXPECT_EQ(rig.defaults->string("groupName." + grace), "Grace Church");
    EXPECT_EQ(rig.renames, (std::vector<Rename>{{"Grace", "Grace Church"}}));
    EXPECT_FALSE(fs::exists(rig.base() / "Grace Church"));
    EXPECT_EQ(rig.lines().back(), "Group folder for " + grace + " is now \"Grace Church\"");
    EXPECT_EQ(GroupFolder::documents(), rig.base());

    // A chosen name stored empty shows the group's own name.
    rig.defaults->setString("groupName." + grace, "");
    EXPECT_EQ(store.groupName(grace), "Grace");
}

// Files made while there was one group lie in the base folder. The second group gives the first a
// folder of its own, so songs and plan are copied there, except where that folder already has the
// file, and the base files stay. In the second case the songs exist on both sides, so just the
// plan is copied and named in the log.
TEST(GroupStore, TheFirstGroupKeepsWhatWasMadeBeforeWhenASecondArrives) {
    struct Case {
        const char* what;
        std::vector<std::string> inBase;   // group files in the base folder
        std::vector<std::string> inGroup;  // the same already in the first group's folder
        const char* copiedNote;
    };
    const Case cases[] = {
        {"both files copied",
         {".worship-songs.json", ".worship-plan.json"},
         {},
         " (.worship-songs.json, .worship-plan.json copied into Grace/)"},
        {"only what is missing",
         {".worship-songs.json", ".worship-plan.json"},
         {".worship-songs.json"},
         " (.worship-plan.json copied into Grace/)"},
        {"nothing to copy",
         {".worship-songs.json"},
         {".worship-songs.json"},
         " (nothing to copy, or its folder had its own)"},
        {"nothing at all", {}, {}, " (nothing to copy, or its folder had its own)"},
    };
    for (const auto& c : cases) {
        Rig rig;
        GroupStore& store = *rig.store;
        for (const auto& name : c.inBase) writeFile(rig.base() / name, "base " + name);
        for (const auto& name : c.inGroup) writeFile(rig.base() / "Grace" / name, "Grace's " + name);
        // Bibles in the base folder are not handed over, unlike in a rename, which copies the
        // group's Bibles folder.
        writeFile(rig.base() / "Bibles" / "KRV.bdb", "krv");
        rig.defaults->setString("bibleShown.ko", "KRV");
        rig.defaults->setString("bibleShown.en", "KJV");
        const std::string grace = store.addGroup("Grace");
        // Set before the second group arrives, so the hand-over meets a choice Grace already has:
        // ESV must survive although the plain key says KJV. For ko there is none, and KRV is taken
        // over.
        rig.defaults->setString("bibleShown.en." + grace, "ESV");
        const std::string hope = store.addGroup("Hope");

        // The Bible choices of before become the first group's, where it had none of its own.
        EXPECT_EQ(rig.defaults->string("bibleShown.ko." + grace), "KRV") << c.what;
        EXPECT_EQ(rig.defaults->string("bibleShown.en." + grace), "ESV") << c.what;
        EXPECT_FALSE(rig.defaults->contains("bibleShown.ko." + hope)) << c.what;
        for (const auto& name : c.inBase) {
            const bool own = std::find(c.inGroup.begin(), c.inGroup.end(), name) != c.inGroup.end();
            EXPECT_EQ(readFile(rig.base() / "Grace" / name), (own ? "Grace's " : "base ") + name) << c.what;
            EXPECT_EQ(readFile(rig.base() / name), "base " + name) << c.what;
        }
        EXPECT_FALSE(fs::exists(rig.base() / "Grace" / "Bibles")) << c.what;
        EXPECT_EQ(
            rig.lines().back(),
            std::string("Groups: this computer keeps 2 now; Grace keeps the songs and plan of before") + c.copiedNote)
            << c.what;
        // The group in use is the same as before, but its active id goes from nullopt to Grace's,
        // and the hook tells of it because the documents folder moves.
        EXPECT_EQ(store.activeGroupID(), grace) << c.what;
        EXPECT_EQ(GroupFolder::documents(), rig.base() / "Grace") << c.what;
        EXPECT_EQ(rig.hooks.back(), grace) << c.what;
        // A third group hands nothing over again.
        const auto logged = rig.lines().size();
        store.addGroup("Joy");
        EXPECT_EQ(rig.lines().size(), logged) << c.what;
    }
}

TEST(GroupStore, BibleChoicesThatAreNoTextsAreNotHandedOver) {
    Rig rig;
    // A number under a key that should hold text is skipped, not converted.
    rig.defaults->setInteger("bibleShown.ko", 3);
    const std::string grace = rig.store->addGroup("Grace");
    rig.store->addGroup("Hope");
    EXPECT_FALSE(rig.defaults->contains("bibleShown.ko." + grace));
    EXPECT_FALSE(rig.defaults->contains("bibleShown.en." + grace));
}

// The name will serve as a folder name, so it is made safe before it is stored. In the first case
// the outer spaces go and the slash and the colon become hyphens, while the inner spaces stay.
// Leading dots go, and 100 letters are cut to 80.
TEST(GroupStore, ARenameStoresAFolderSafeName) {
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        std::string shown;
    };
    const Case cases[] = {
        {"  Grace/Youth: Sunday  ", "Grace-Youth- Sunday", "Grace-Youth- Sunday"},
        {"...hidden", "hidden", "hidden"},
        {std::string(100, 'g'), std::string(80, 'g'), std::string(80, 'g')},
        // Empty once made safe: the chosen name goes, and the group shows its own again.
        {" . ", std::nullopt, "Grace"},
    };
    for (const auto& c : cases) {
        Rig rig;
        const std::string grace = rig.store->addGroup("Grace");
        // Gives the last case something to remove: its name comes out empty, so the stored entry
        // has to vanish and not stay at this earlier choice.
        rig.store->renameGroup(grace, "Chosen before");
        rig.store->renameGroup(grace, c.name);
        EXPECT_EQ(rig.defaults->string("groupName." + grace), c.stored) << c.name;
        EXPECT_EQ(rig.store->groupName(grace), c.shown) << c.name;
    }
}

// Folders whose names differ in case alone are one folder on file systems that ignore case, so the
// comparison ignores case too.
TEST(GroupStore, ARenameToAnotherGroupsNameInAnyCaseIsRefused) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string hope = store.addGroup("Hope");
    const std::string joy = store.addGroup("Joy");
    // Joy's chosen name now differs from its own, so one refused name below meets an own name and
    // the other a chosen one.
    store.renameGroup(joy, "Joy Church");
    rig.renames.clear();
    for (const std::string name : {"GRACE", "joy church"}) {
        rig.alerts.clear();
        store.renameGroup(hope, name);
        EXPECT_EQ(rig.lines().back(), "Group folder for " + hope + " not renamed: \"" + name + "\" is another group's");
        EXPECT_EQ(rig.alerts, (std::vector<std::pair<std::string, std::string>>{
                                  {"Group not renamed", "\"" + name +
                                                            "\" is the folder of another group on this computer. "
                                                            "Choose another name."}}));
        EXPECT_FALSE(rig.defaults->contains("groupName." + hope));
        EXPECT_EQ(store.groupName(hope), "Hope");
    }
    EXPECT_TRUE(rig.renames.empty());
    EXPECT_EQ(GroupFolder::documents(), rig.base() / "Grace");
    // Its own name in another case is no other group's.
    store.renameGroup(grace, "GRACE");
    EXPECT_EQ(store.groupName(grace), "GRACE");
}

// With two groups the name is also the folder, so a rename has to bring along what the group works
// with. The songs file and the Bibles are copied; the dated session folder stays under the old
// name.
TEST(GroupStore, ARenameWithTwoGroupsCopiesTheGroupsFilesAndBibles) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string hope = store.addGroup("Hope");
    writeFile(rig.base() / "Grace" / ".worship-songs.json", "Grace's songs");
    writeFile(rig.base() / "Grace" / "Bibles" / "KRV.bdb", "krv");
    writeFile(rig.base() / "Grace" / "2025-03-02 1030 Microphone" / "a.srt", "1");
    store.renameGroup(grace, "Grace Church");
    const fs::path renamed = rig.base() / "Grace Church";
    EXPECT_EQ(readFile(renamed / ".worship-songs.json"), "Grace's songs");
    EXPECT_EQ(readFile(renamed / "Bibles" / "KRV.bdb"), "krv");
    EXPECT_FALSE(fs::exists(renamed / "2025-03-02 1030 Microphone"));
    // The old folder stays as it was.
    EXPECT_EQ(readFile(rig.base() / "Grace" / ".worship-songs.json"), "Grace's songs");
    EXPECT_EQ(rig.lines().back(), "Group folder for " + grace +
                                      " is now \"Grace Church\" (.worship-songs.json, Bibles copied from \"Grace\")");
    EXPECT_EQ(rig.renames, (std::vector<Rename>{{"Grace", "Grace Church"}}));
    EXPECT_EQ(GroupFolder::documents(), renamed);
    // A group not in use is renamed without moving the documents of the one in use.
    store.renameGroup(hope, "Hope Church");
    EXPECT_EQ(rig.lines().back(), "Group folder for " + hope + " is now \"Hope Church\"");
    EXPECT_EQ(GroupFolder::documents(), renamed);
    EXPECT_TRUE(rig.changes.size() == 1);  // renames change no group in use
}

TEST(GroupStore, ASwitchPutsTheGroupInUseForLaterRunsToo) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string hope = store.addGroup("Hope");
    rig.changes.clear();
    store.switchGroup(hope);
    EXPECT_EQ(rig.lines().back(), "Group switched: Grace \u2192 Hope");
    EXPECT_EQ(rig.changes, (std::vector<Change>{{"Grace", "Hope", grace, hope, true}}));
    EXPECT_EQ(store.activeGroupID(), hope);
    EXPECT_EQ(rig.hooks.back(), hope);
    EXPECT_EQ(GroupFolder::documents(), rig.base() / "Hope");

    // A later run reads the file back and finds the same group in use.
    GroupFolder::setName(std::nullopt);
    // The folder name is shared by the whole process and was just cleared, so the folder found
    // below has to come from the new store. Its settings are empty as well, which leaves the
    // groups file as the one source for the group in use.
    ManualExecutor executor;
    auto settings = Settings::inMemory();
    GroupStore later(executor, *settings, rig.log, rig.file, rig.base());
    EXPECT_EQ(later.groupInUse().get(), (GroupStore::Group{hope, "Hope"}));
    EXPECT_EQ(later.groups().get().size(), 2u);
    EXPECT_EQ(GroupFolder::documents(), rig.base() / "Hope");
    const auto stored = GroupStore::readStored(readFile(rig.file));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->inUse, hope);
    // Read and write for the owner and nothing for others. The mask leaves out bits such as the
    // sticky bit.
    EXPECT_EQ((fs::status(rig.file).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(GroupStore, ASwitchDuringASessionOrToTheGroupInUseChangesNothing) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string hope = store.addGroup("Hope");
    const auto lines = rig.lines();
    const auto changes = rig.changes;
    const auto hooks = rig.hooks;
    const std::string stored = readFile(rig.file);
    store.setSessionActive(true);
    store.switchGroup(hope);
    // The session has to end first, or the next two calls could be refused because of it and not
    // for their own reasons.
    store.setSessionActive(false);
    store.switchGroup(grace);
    store.switchGroup("no such group");
    EXPECT_EQ(store.groupInUse().get()->id, grace);
    EXPECT_EQ(rig.lines(), lines);
    EXPECT_EQ(rig.changes, changes);
    EXPECT_EQ(rig.hooks, hooks);
    EXPECT_EQ(readFile(rig.file), stored);
    EXPECT_EQ(GroupFolder::documents(), rig.base() / "Grace");
}

TEST(GroupStore, ASwitchThatCannotBeStoredIsNotMade) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string hope = store.addGroup("Hope");
    rig.changes.clear();
    // Takes write permission from the folder, not from the file. Overwriting the existing file in
    // place would still work, so the expected failure shows that the store writes by way of a new
    // or renamed entry in the folder.
    fs::permissions(rig.file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        testing::PermissionsApply permissions;
        store.switchGroup(hope);
    }
    fs::permissions(rig.file.parent_path(), fs::perms::owner_all);
    // The file is written before anything else changes: a failed write gives an alert, while the
    // group in use, the folder and the text on disk stay with Grace and no change is told.
    EXPECT_EQ(rig.alerts, (std::vector<std::pair<std::string, std::string>>{
                              {"Group not switched", "Could not write " + rig.file.string() + ": Permission denied"}}));
    EXPECT_EQ(store.groupInUse().get()->id, grace);
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_EQ(GroupFolder::documents(), rig.base() / "Grace");
    EXPECT_EQ(GroupStore::readStored(readFile(rig.file))->inUse, grace);
}

TEST(GroupStore, RemovingTheGroupInUsePutsTheFirstOtherInUse) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string joy = store.addGroup("Joy");
    const std::string hope = store.addGroup("Hope");
    store.renameGroup(grace, "Grace Church");
    rig.changes.clear();
    store.removeGroup(grace);
    // The next group is the first by name, not by age: sorted they are Grace, Hope, Joy, so Hope
    // follows although Joy was added earlier. The change carries Grace's own name and not the
    // chosen one.
    EXPECT_EQ(rig.changes, (std::vector<Change>{{"Grace", "Hope", grace, hope, false}}));
    EXPECT_FALSE(rig.defaults->contains("groupName." + grace));
    EXPECT_EQ(store.activeGroupID(), hope);
    EXPECT_EQ(GroupFolder::documents(), rig.base() / "Hope");
    // A group not in use goes without a change; with one group left, the base folder is used.
    store.removeGroup(joy);
    EXPECT_EQ(rig.changes.size(), 1u);
    EXPECT_EQ(store.activeGroupID(), std::nullopt);
    EXPECT_EQ(GroupFolder::documents(), rig.base());
    store.removeGroup(hope);
    EXPECT_EQ(rig.changes.back(), (Change{"Hope", "", hope, "", false}));
    EXPECT_TRUE(store.groups().get().empty());
}

TEST(GroupStore, GroupsAreSortedByTheirNamesCaseIgnored) {
    Rig rig;
    GroupStore& store = *rig.store;
    store.addGroup("gamma");
    const std::string alpha = store.addGroup("Alpha");
    store.addGroup("beta");
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    store.renameGroup(alpha, "Zion");
    // Sorting goes by the shown name, so Alpha moves to the end as Zion. Comparing bytes would put
    // Zion first, since capitals come before small letters.
    store.loadGroups();
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"beta", "gamma", "Zion"}));
}

TEST(GroupStore, AnUnreadableGroupsFileIsSetAside) {
    Rig rig;
    // Cut off in the middle of the list. The Rig built its first store before this file was there,
    // so make() has to run again to read it.
    writeFile(rig.file, "{\"groups\": [");
    rig.make();
    EXPECT_TRUE(rig.store->groups().get().empty());
    EXPECT_EQ(readFile(rig.file.string() + ".unreadable"), "{\"groups\": [");
    EXPECT_EQ(rig.lines().back(), "Groups: groups.json could not be read; it is kept as groups.json.unreadable");
    rig.store->addGroup("Grace");
    EXPECT_EQ(rig.store->groups().get().size(), 1u);
}

TEST(GroupStore, TheGroupsFileKeepsOnlyGroupsWhoseIdIsAPlainFolderName) {
    using Group = GroupStore::Group;
    struct Case {
        const char* text;
        // nullopt means the text is no groups file at all, while an empty Stored means it is one
        // without groups.
        std::optional<GroupStore::Stored> stored;
    };
    // Entries are judged one by one: an id that is empty, is two dots or holds a slash drops out,
    // and C stays. Of two entries with the id A the first wins; a number as id, a missing name, a
    // bare text and a list as name drop out too. An inUse that is no text becomes nullopt without
    // spoiling the groups, but a list at the top or an object under groups spoils the whole file.
    const Case cases[] = {
        {R"({"groups":[{"id":"A","name":"Grace"},{"id":"B","name":"Hope"}],"inUse":"B"})",
         GroupStore::Stored{{Group{"A", "Grace"}, Group{"B", "Hope"}}, "B"}},
        {R"({"groups":[{"id":"../Packs","name":"Up"},{"id":"a/b","name":"Deep"},{"id":"","name":"Empty"},)"
         R"({"id":"..","name":"Parent"},{"id":"C","name":"Joy"}]})",
         GroupStore::Stored{{Group{"C", "Joy"}}, std::nullopt}},
        {R"({"groups":[{"id":"A","name":"Grace"},{"id":"A","name":"Again"},{"id":7,"name":"Seven"},{"id":"D"},)"
         R"("text",{"id":"E","name":["E"]}],"inUse":3})",
         GroupStore::Stored{{Group{"A", "Grace"}}, std::nullopt}},
        {R"({})", GroupStore::Stored{}},
        {R"({"groups":{"id":"A","name":"Grace"}})", std::nullopt},
        {R"([])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupStore::readStored(c.text), c.stored) << c.text;
    const GroupStore::Stored stored{{Group{"A", "Grace \"Youth\""}, Group{"B", "은혜"}}, "B"};
    EXPECT_EQ(GroupStore::readStored(GroupStore::storedText(stored)), stored);
}

TEST(GroupStore, HostileGroupsFilesGiveOnlyGroupsWithSafeFolders) {
    // Runs over whatever the fixture folder holds, so a file added there is held to the general
    // rules without a change here; two files have further checks by name.
    for (const auto& entry : fs::directory_iterator(testing::fixturePath("hostile/groups-file"))) {
        Rig rig;
        writeFile(rig.file, readFile(entry.path()));
        GroupStore& store = rig.make();
        const std::string what = entry.path().filename().string();
        for (const auto& group : store.groups().get()) {
            EXPECT_TRUE(GroupFolder::isPlainComponent(group.id)) << what;
            const std::string name = store.groupName(group.id);
            EXPECT_LE(name.size(), 255u) << what;
            EXPECT_EQ(name.find('/'), std::string::npos) << what;
            EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) {
                // The cast matters where char is signed: bytes of UTF-8 letters from 0x80 up would
                // be negative there and count as control characters.
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            })) << what;
        }
        if (what == "escaping-ids.json") {
            EXPECT_EQ(store.groups().get(), (std::vector<GroupStore::Group>{{"ok", "Fine"}}));
            // The file gives one group but none in use, and the store does not pick one while
            // loading.
            EXPECT_EQ(store.groupInUse().get(), std::nullopt);
        }
        if (what == "hostile-names.json") {
            EXPECT_EQ(store.activeGroupID(), "B");
            EXPECT_EQ(GroupFolder::documents(), rig.base() / "------");
        }
    }
}

// Recording, the session files and the song stores read the documents folder on their own
// threads while the group in use changes.
TEST(GroupStore, DocumentsAreReadFromOtherThreadsDuringSwitches) {
    Rig rig;
    GroupStore& store = *rig.store;
    const std::string grace = store.addGroup("Grace");
    const std::string hope = store.addGroup("Hope");
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::atomic<long> reads{0};
    const fs::path inGrace = rig.base() / "Grace";
    const fs::path inHope = rig.base() / "Hope";
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const fs::path folder = GroupFolder::documents();
                // A reader must see one of the two folders whole; the base folder, or a mix of old
                // and new, counts as unexpected.
                if (folder != inGrace && folder != inHope) ++unexpected;
                ++reads;
            }
        });
    }
    // Starts with Hope at 0 and ends with Grace at 39, which the last check relies on.
    for (int i = 0; i < 40; ++i) store.switchGroup(i % 2 == 0 ? hope : grace);
    // Has to come before the clear: destroying a jthread requests a stop and joins, but these
    // loops look at done and not at a stop token, so the join would otherwise wait forever.
    done = true;
    readers.clear();
    EXPECT_EQ(unexpected.load(), 0);
    // Without a read, zero mismatches would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(GroupFolder::documents(), inGrace);
}

}  // namespace
}  // namespace cantavo
