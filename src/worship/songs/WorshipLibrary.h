#pragma once
// A church group's song library on this computer: the file ".worship-songs.json" in the group's
// documents folder (the plan ".worship-plan.json" lies beside it, see WorshipPlanStore.h), the
// storage operations the song store reaches both through, and the merge of the church's song
// page into the library.
//
// Everything here runs synchronously on the caller's thread. Storage problems never reach the
// caller: they are written to the session log as "Worship: ..." lines.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"
#include "worship/songs/LibrarySong.h"
#include "worship/songs/SharedSong.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

class SessionLog;

namespace WorshipLibrary {

using Group = std::optional<std::string>;

inline constexpr const char* kFileName = ".worship-songs.json";

// The group's folder: `base` itself without a group, else its subfolder of that name exactly as
// given. None for a name that is not one plain path component (empty, ".", "..", holding "/" or
// NUL): nothing is read or written outside the base for it.
std::optional<std::filesystem::path> folderOf(const Group& group, const std::filesystem::path& base);
// The same for writing: throws FileError, saying why, for a name that is no plain folder name.
std::filesystem::path folderToWrite(const Group& group, const std::filesystem::path& base);

// The library of the group; empty when the file is missing or unreadable. A file that is there but
// does not decode is logged and set aside as ".worship-songs.json.unreadable-<stamp>", so that the
// next save cannot overwrite the group's only copy.
std::vector<LibrarySong> load(const Group& group, const std::filesystem::path& base, SessionLog& log);
std::vector<LibrarySong> load(const Group& group, const std::filesystem::path& base);
// The active group's library under the documents folder.
std::vector<LibrarySong> load();

// Replaces the group's library file, atomically; the folder is made when missing. Whether it wrote.
bool save(const std::vector<LibrarySong>& songs, const Group& group, const std::filesystem::path& base,
          SessionLog& log);
bool save(const std::vector<LibrarySong>& songs, const Group& group, const std::filesystem::path& base);

// The storage operations of one library location, each taking the group's folder name, so that
// the song store can be given another location.
struct Storage {
    std::function<std::vector<LibrarySong>(const Group& group)> load;
    // Whether the file was written.
    std::function<bool(const std::vector<LibrarySong>& songs, const Group& group)> save;
    std::function<std::optional<WorshipPlan>(const Group& group)> loadPlan;
    std::function<void(const WorshipPlan& plan, const Group& group)> savePlan;

    // The four bound to `base`, logging to `log` (the application's session log without one).
    static Storage groupFolders(const std::filesystem::path& base, SessionLog& log);
    static Storage groupFolders(const std::filesystem::path& base);
    // The application's: bound to the documents folder, made once.
    static const Storage& groupFolder();
};

// ---- Merging the song page into the library

// What one merge did, and what the caller still has to do.
struct Merged {
    std::size_t added = 0;          // page songs appended to the library
    std::size_t updated = 0;        // library songs replaced by their page version
    std::size_t unchanged = 0;      // the same on both sides
    std::size_t keptLocal = 0;      // changed here since the last agreement and left as they are
    std::size_t unshared = 0;       // were shared, left the page, stay as songs of this computer
    std::vector<Uuid> upload{};     // to put on the page now: changed only here, or never shared
    std::vector<Uuid> conflicts{};  // changed both here and on the page
    std::size_t removed = 0;        // removed here because they left the page
    std::size_t keptChanged = 0;    // left the page but changed here: kept
    std::size_t keptInUse = 0;      // left the page unchanged but in the service plan: kept
    std::vector<Uuid> asked{};      // would be removed; held for the operator's answer

    bool operator==(const Merged&) const = default;
};

// How songs that left the song page may be removed by a merge.
struct Removal {
    // false: none is removed now (they stay, not shared).
    bool allowed = true;
    // True for a song the loaded service plan uses: it stays. Must not block.
    std::function<bool(const LibrarySong& song)> inUse = [](const LibrarySong&) { return false; };

    // The in-use test of a plan: a library song is in use when a plan song has its title (white
    // space trimmed, letter case ignored) and the same sections as the song reads into.
    static std::function<bool(const LibrarySong& song)> plan(const std::optional<WorshipPlan>& plan);
};

// Folds the song page into the library, in place. Songs pair by id only. Without a removal,
// songs that left the page are only marked not shared. Never fails.
Merged merge(const std::vector<SharedSong>& page, std::vector<LibrarySong>& library,
             const std::optional<Removal>& removal);

// The one-line note about removals the song library shows; none when there is nothing to say.
std::optional<std::string> removalNote(const Merged& merged);

}  // namespace WorshipLibrary
}  // namespace cantavo
