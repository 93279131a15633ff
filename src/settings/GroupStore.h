#pragma once
// This computer's church groups: the list, the group in use, each group's display name (which is
// also its folder name), renaming, switching, and the news of a change to the rest of the program.
//
// Several churches can share one computer; each group keeps its own documents folder, Bible
// choices, sermon preparation, song library and plan, language-pack cache and Planning Center
// connection. While there are fewer than two groups no group folder is used and every document
// stays in the base documents folder; when the second group arrives, the group that was there
// first keeps the songs and plan made before.
//
// The groups and the group in use are kept in a private file, "groups.json" in the application's
// support folder: {"groups":[{"id":"…","name":"…"}],"inUse":"<id>"}, written whole and atomically.
// A choice that cannot be written there is not made, so a switch always knows it was stored.
//
// Lives on the main executor; keeps GroupFolder's name in step with the active group.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Signal.h"
#include "core/Text.h"

namespace cantavo {

class MainExecutor;
class SessionLog;
class Settings;

class GroupStore {
public:
    struct Group {
        std::string id;    // stable: it forms the per-group settings keys and the pack cache folder
        std::string name;  // the group's own name, as it was set up
        bool operator==(const Group&) const = default;
    };

    // The group in use changed. Names and ids are "" where there was no group.
    struct Change {
        std::string from;
        std::string to;
        std::string fromID;
        std::string toID;
        bool switching = false;  // chosen with switchGroup(), not a group added or removed
        bool operator==(const Change&) const = default;
    };

    // A group's folder name changed.
    struct Rename {
        std::string from;
        std::string to;
        bool operator==(const Rename&) const = default;
    };

    // What the groups file holds.
    struct Stored {
        std::vector<Group> groups;
        std::optional<std::string> inUse;
        bool operator==(const Stored&) const = default;
    };

    // Shows a modal alert with its message and informative text.
    using Alert = std::function<void(const std::string& message, const std::string& informative)>;
    using GroupChangeHook = std::function<void(const std::optional<std::string>& activeGroupID)>;

    // "groups.json" in the application's support folder.
    static std::filesystem::path defaultFile();

    // Reads the groups file's text: the groups whose id and name are texts and whose id is one plain
    // folder name, each id once; none when the text is not such a file.
    static std::optional<Stored> readStored(std::string_view text);
    static std::string storedText(const Stored& stored);

    // Loads the groups at once. `documentsBase` is the base documents folder.
    GroupStore(MainExecutor& executor, Settings& defaults, SessionLog& log, std::filesystem::path file = defaultFile(),
               std::filesystem::path documentsBase = baseFolder());
    GroupStore(const GroupStore&) = delete;
    GroupStore& operator=(const GroupStore&) = delete;

    // Sorted by display name, letter case ignored.
    const Property<std::vector<Group>>& groups() const { return groups_; }
    const Property<std::optional<Group>>& groupInUse() const { return groupInUse_; }
    // None while there are fewer than two groups; else the group in use, or the one last in use.
    std::optional<std::string> activeGroupID() const;
    const std::filesystem::path& documentsBase() const { return documentsBase_; }

    // True while a captioning session runs: a switch waits for its end.
    bool sessionActive() const { return sessionActive_; }
    void setSessionActive(bool active);

    // Called with the active group at the end of every load (set once at launch).
    void setOnGroupChange(GroupChangeHook hook);
    // Shows the store's two alerts ("Group not renamed", "Group not switched"); none: they are
    // only logged.
    void setAlert(Alert alert);

    // The display and folder name of a group.
    std::string groupName(const std::string& id) const;
    // Gives a group a new display and folder name ("" goes back to its own name); the files of the
    // old folder are copied into the new one, and `renamed` tells of it.
    void renameGroup(const std::string& id, const std::string& name);
    // Puts a group in use (not while a session runs); `changed` tells of it.
    void switchGroup(const std::string& id);
    // Reads the list again and applies it: the order, the first group's hand-over when a second
    // arrives, the folder name and the hook.
    void loadGroups();

    // A new group of that name, with a new id; the first group there is is put in use. Gives its
    // id. Throws FileError when the groups file cannot be written (nothing changes then).
    std::string addGroup(const std::string& name);
    // Removes a group and its chosen name; when it was in use, the first group left is put in use.
    // Throws FileError when the groups file cannot be written (nothing changes then).
    void removeGroup(const std::string& id);

    // On the main executor, whenever the group in use changes.
    Signal<Change> changed;
    // On the main executor, whenever a rename changes a group's folder name (with one group too).
    Signal<Rename> renamed;

private:
    static std::filesystem::path baseFolder();
    std::string displayName(const std::string& id, const std::vector<Group>& list) const;
    const Group* find(const std::string& id) const;
    Stored readFile();
    void writeFile(const Stored& stored);
    void firstGroupKeepsSharedFiles(const std::string& id);
    // Tells of a change of the group in use since `before`, when there was one.
    void tellChange(const std::optional<Group>& before, bool switching);
    void log(const std::string& line);
    void alert(const std::string& message, const std::string& informative);

    MainExecutor& executor_;
    Settings& defaults_;
    SessionLog& log_;
    std::filesystem::path file_;
    std::filesystem::path documentsBase_;
    text::CaseBlindOrder order_;
    Property<std::vector<Group>> groups_;
    Property<std::optional<Group>> groupInUse_;
    std::optional<std::string> lastActiveID_;
    bool sessionActive_ = false;
    GroupChangeHook onGroupChange_;
    Alert alert_;
};

}  // namespace cantavo
