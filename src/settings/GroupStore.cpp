/*
 * Keeps the list of groups and the one in use in a JSON file. Switching, adding and removing build
 * a new Stored, write it whole and then call loadGroups(), which reads the file back, sorts the
 * list, works out the group in use and hands the active group to GroupFolder and the hook. Memory
 * follows the file, so a write that throws leaves the old state in force. Renaming takes another
 * path: a chosen name lives in the settings and outranks the one in the file. tellChange() runs
 * last and compares a copy taken before the write with the state after the load.
 */
#include "settings/GroupStore.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/Check.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "core/Uuid.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNameKey = "groupName";
// Each code ends a shared key such as "bibleShown.ko"; the choice for a language not listed here
// is not handed over to the first group.
constexpr const char* kLanguages[] = {"ko", "en"};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

fs::path GroupStore::defaultFile() { return folders::applicationSupport() / "groups.json"; }

fs::path GroupStore::baseFolder() { return GroupFolder::base(); }

// Bad text and bad entries are treated differently. A top level that is no object, or a "groups"
// that is no array, refuses the whole text, and readFile() then sets the file aside; a single bad
// entry is only skipped. A missing "groups" is an empty list.
std::optional<GroupStore::Stored> GroupStore::readStored(std::string_view text) {
    const nlohmann::json value = readJson(text);
    if (!value.is_object()) return std::nullopt;
    Stored stored;
    if (auto list = value.find("groups"); list != value.end()) {
        if (!list->is_array()) return std::nullopt;
        std::set<std::string> seen;
        for (const auto& entry : *list) {
            if (!entry.is_object()) continue;
            auto id = entry.find("id");
            auto name = entry.find("name");
            if (id == entry.end() || name == entry.end() || !id->is_string() || !name->is_string()) continue;
            // The id names the group's language-pack folder: only a plain folder name may.
            const std::string text = id->get<std::string>();
            // The first entry with an id wins: of {"id":"a","name":"A"} and {"id":"a","name":"B"}
            // only A is kept. find() and the settings keys rely on an id standing for one group.
            if (!GroupFolder::isPlainComponent(text) || !seen.insert(text).second) continue;
            stored.groups.push_back({text, name->get<std::string>()});
        }
    }
    // Not checked against the list here: an id that no group has is passed on, and loadGroups()
    // then finds no group in use.
    if (auto inUse = value.find("inUse"); inUse != value.end() && inUse->is_string()) {
        stored.inUse = inUse->get<std::string>();
    }
    return stored;
}

std::string GroupStore::storedText(const Stored& stored) {
    // Starts as an array so that an empty list is written as [] and not as null, which
    // readStored() would refuse. The ordered type keeps the members in the order they are added.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& group : stored.groups) list.push_back({{"id", group.id}, {"name", group.name}});
    nlohmann::ordered_json value{{"groups", std::move(list)}};
    if (stored.inUse) value["inUse"] = *stored.inUse;
    return writeJson(value, {.pretty = true}) + "\n";
}

GroupStore::GroupStore(MainExecutor& executor, Settings& defaults, SessionLog& log, fs::path file,
                       fs::path documentsBase)
    : executor_(executor),
      defaults_(defaults),
      log_(log),
      file_(std::move(file)),
      documentsBase_(std::move(documentsBase)) {
    // Runs in the body, when the members it uses are set up. The hook cannot be set yet, so this
    // first load does not call it.
    loadGroups();
}

// The last active id steps in when there are two or more groups but the file names none of them as
// in use. loadGroups() clears that id once its group is gone.
std::optional<std::string> GroupStore::activeGroupID() const {
    if (groups_.get().size() < 2) return std::nullopt;
    if (const auto& inUse = groupInUse_.get()) return inUse->id;
    return lastActiveID_;
}

void GroupStore::setSessionActive(bool active) {
    CANTAVO_ASSERT_ON(executor_);
    sessionActive_ = active;
}

void GroupStore::setOnGroupChange(GroupChangeHook hook) {
    CANTAVO_ASSERT_ON(executor_);
    onGroupChange_ = std::move(hook);
}

void GroupStore::setAlert(Alert alert) {
    CANTAVO_ASSERT_ON(executor_);
    alert_ = std::move(alert);
}

// The pointer leads into the list held by groups_, so it must not be kept across a loadGroups(),
// which replaces that list.
const GroupStore::Group* GroupStore::find(const std::string& id) const {
    for (const auto& group : groups_.get()) {
        if (group.id == id) return &group;
    }
    return nullptr;
}

std::string GroupStore::groupName(const std::string& id) const { return displayName(id, groups_.get()); }

// Tries the name chosen in the settings, then the group's own name in the given list, then the
// name of the group in use, then the id itself. The list is a parameter because loadGroups() needs
// names for groups that are not in groups_ yet. A chosen name is returned as stored, since
// renameGroup() has already passed it through safeName().
std::string GroupStore::displayName(const std::string& id, const std::vector<Group>& list) const {
    if (auto chosen = defaults_.string(Settings::groupKey(kNameKey, id)); chosen && !chosen->empty()) return *chosen;
    for (const auto& group : list) {
        if (group.id == id) return GroupFolder::safeName(group.name);
    }
    if (const auto& inUse = groupInUse_.get()) return GroupFolder::safeName(inUse->name);
    return GroupFolder::safeName(id);
}

void GroupStore::loadGroups() {
    CANTAVO_ASSERT_ON(executor_);
    // Both are taken before the new list is applied, because the hand-over below depends on how
    // things stood until now.
    const std::size_t before = groups_.get().size();
    const std::optional<std::string> lastActive = lastActiveID_;

    Stored stored = readFile();
    // Sorted by the names the new list gives them (a group just added has no name in the old one).
    std::vector<std::pair<std::string, Group>> named;
    // The name is worked out before its group is moved into the pair, and later rounds look up
    // only their own ids, so the entries already moved out do not matter.
    for (auto& group : stored.groups) named.emplace_back(displayName(group.id, stored.groups), std::move(group));
    // Stable, so groups whose names compare equal keep the order they had in the file.
    std::stable_sort(named.begin(), named.end(),
                     [this](const auto& a, const auto& b) { return order_.before(a.first, b.first); });
    std::vector<Group> list;
    for (auto& entry : named) list.push_back(std::move(entry.second));
    std::optional<Group> inUse;
    for (const auto& group : list) {
        if (stored.inUse && group.id == *stored.inUse) inUse = group;
    }
    groups_.set(std::move(list));
    groupInUse_.set(std::move(inUse));

    if (const auto& current = groupInUse_.get()) lastActiveID_ = current->id;
    // A group that is gone is never the active one.
    if (lastActiveID_ && !find(*lastActiveID_)) lastActiveID_.reset();

    // Only a step from exactly one group to more counts. With A alone and in use, adding B gives
    // before 1, size 2 and lastActive A, so A takes over the shared files. At launch before is 0,
    // so a file that already lists two groups does not start the copying again.
    if (before == 1 && groups_.get().size() >= 2 && lastActive && find(*lastActive)) {
        firstGroupKeepsSharedFiles(*lastActive);
    }
    const auto active = activeGroupID();
    GroupFolder::setName(active ? std::optional<std::string>(groupName(*active)) : std::nullopt);
    if (onGroupChange_) onGroupChange_(active);
}

// Needs the new list in groups_, since groupName() looks there. The shared settings and files are
// copied, not moved, and a Bible choice the group already has is left alone.
void GroupStore::firstGroupKeepsSharedFiles(const std::string& id) {
    for (const char* language : kLanguages) {
        const std::string shared = std::string("bibleShown.") + language;
        const std::string own = Settings::groupKey(shared, id);
        if (defaults_.contains(own)) continue;
        if (auto version = defaults_.string(shared)) defaults_.setString(own, *version);
    }
    const std::string name = groupName(id);
    const auto copied =
        GroupFolder::copyGroupFiles(GroupFolder::groupFiles(), documentsBase_, documentsBase_ / name, log_);
    std::string line = "Groups: this computer keeps " + std::to_string(groups_.get().size()) + " now; " + name +
                       " keeps the songs and plan of before";
    if (!copied.empty()) {
        line += " (" + joined(copied) + " copied into " + name + "/)";
    } else {
        line += " (nothing to copy, or its folder had its own)";
    }
    log(line);
}

void GroupStore::renameGroup(const std::string& id, const std::string& name) {
    CANTAVO_ASSERT_ON(executor_);
    if (!find(id)) return;
    const std::string wanted = GroupFolder::safeName(name);
    // Read before the settings change, as this is the folder to copy from and the name `renamed`
    // reports.
    const std::string old = groupName(id);
    if (!wanted.empty()) {
        // Compared without letter case, so "Choir" is refused while another group is "choir". The
        // group itself is skipped, which lets it change only the case of its own name.
        const std::string folded = text::caseFolded(wanted);
        for (const auto& other : groups_.get()) {
            if (other.id == id || text::caseFolded(groupName(other.id)) != folded) continue;
            log("Group folder for " + id + " not renamed: \"" + wanted + "\" is another group's");
            alert("Group not renamed",
                  "\"" + wanted + "\" is the folder of another group on this computer. Choose another name.");
            return;
        }
    }
    const std::string key = Settings::groupKey(kNameKey, id);
    // With the key gone, displayName() falls back to the group's own name, so `now` is asked for
    // again instead of being taken from `wanted`.
    if (wanted.empty()) {
        defaults_.remove(key);
    } else {
        defaults_.setString(key, wanted);
    }
    const std::string now = groupName(id);
    std::vector<std::string> copied;
    // With a single group the documents lie in the base folder and no group folder is in use, so
    // there is nothing to copy; `renamed` is still emitted below.
    if (groups_.get().size() >= 2 && now != old) {
        std::vector<std::string> names = GroupFolder::groupFiles();
        names.insert(names.end(), GroupFolder::groupFolders().begin(), GroupFolder::groupFolders().end());
        copied = GroupFolder::copyGroupFiles(names, documentsBase_ / old, documentsBase_ / now, log_);
    }
    if (const auto& inUse = groupInUse_.get(); inUse && inUse->id == id) {
        const auto active = activeGroupID();
        GroupFolder::setName(active ? std::optional<std::string>(groupName(*active)) : std::nullopt);
    }
    std::string line = "Group folder for " + id + " is now \"" + now + "\"";
    if (!copied.empty()) line += " (" + joined(copied) + " copied from \"" + old + "\")";
    log(line);
    if (now != old) renamed.emit(Rename{old, now});
}

void GroupStore::switchGroup(const std::string& id) {
    CANTAVO_ASSERT_ON(executor_);
    if (sessionActive_) return;
    // A copy, not a reference: loadGroups() replaces the value in groupInUse_, and tellChange()
    // still needs the old one.
    const std::optional<Group> before = groupInUse_.get();
    if (before && before->id == id) return;
    if (!find(id)) return;
    try {
        // Written before anything in memory changes. When this throws, the old group stays in use
        // and the user is told why.
        writeFile(Stored{groups_.get(), id});
    } catch (const Error& error) {
        log("Group not switched: " + error.description());
        alert("Group not switched", error.description());
        return;
    }
    loadGroups();
    log("Group switched: " + (before ? before->name : std::string("none")) + " \u2192 " + groupName(id));
    tellChange(before, true);
}

std::string GroupStore::addGroup(const std::string& name) {
    CANTAVO_ASSERT_ON(executor_);
    const std::optional<Group> before = groupInUse_.get();
    const std::string id = Uuid::make().text();
    // The group in use stays the same when there is one. Adding B while A is in use stores A and B
    // with A in use, so tellChange() finds equal ids and stays silent.
    Stored stored{groups_.get(), before ? std::optional<std::string>(before->id) : std::nullopt};
    stored.groups.push_back({id, name});
    if (!stored.inUse) stored.inUse = id;
    writeFile(stored);
    loadGroups();
    tellChange(before, false);
    return id;
}

void GroupStore::removeGroup(const std::string& id) {
    CANTAVO_ASSERT_ON(executor_);
    if (!find(id)) return;
    const std::optional<Group> before = groupInUse_.get();
    Stored stored{{}, before ? std::optional<std::string>(before->id) : std::nullopt};
    for (const auto& group : groups_.get()) {
        if (group.id != id) stored.groups.push_back(group);
    }
    if (stored.inUse == id) {
        stored.inUse.reset();
        // The list is sorted by display name, so the front is the first remaining name: removing B
        // from A, B, C while B is in use puts A in use. Removing the last group leaves none in
        // use.
        if (!stored.groups.empty()) stored.inUse = stored.groups.front().id;
    }
    // Comes before the chosen name is dropped, so a write that throws leaves that name in place
    // too.
    writeFile(stored);
    defaults_.remove(Settings::groupKey(kNameKey, id));
    loadGroups();
    tellChange(before, false);
}

void GroupStore::tellChange(const std::optional<Group>& before, bool switching) {
    const auto& after = groupInUse_.get();
    // Compares ids, with "" for no group, so going from none to a group counts as a change and a
    // reload with the same group does not.
    if ((before ? before->id : "") == (after ? after->id : "")) return;
    changed.emit(Change{before ? before->name : "", after ? after->name : "", before ? before->id : "",
                        after ? after->id : "", switching});
}

GroupStore::Stored GroupStore::readFile() {
    std::error_code error;
    // No file is the ordinary state before the first group is added: an empty list, with nothing
    // logged.
    if (!fs::exists(file_, error)) return {};
    const auto text = files::readIfPresent(file_);
    if (text) {
        if (auto stored = readStored(*text)) return *stored;
    }
    // Kept for whoever wants to look, and out of the way of the next write.
    const fs::path aside = file_.string() + ".unreadable";
    // The error code overload keeps a failed rename from throwing, so loading goes on with an
    // empty list either way.
    fs::rename(file_, aside, error);
    log("Groups: " + file_.filename().string() + " could not be read; it is kept as " + aside.filename().string());
    return {};
}

void GroupStore::writeFile(const Stored& stored) {
    // The folder has to be there before the file can be written into it.
    files::createPrivateFolder(file_.parent_path());
    files::writeAtomically(file_, storedText(stored), true);
}

void GroupStore::log(const std::string& line) { log_.write(line, executor_.date()); }

void GroupStore::alert(const std::string& message, const std::string& informative) {
    if (alert_) alert_(message, informative);
}

}  // namespace cantavo
