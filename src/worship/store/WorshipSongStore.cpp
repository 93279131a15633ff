/*
 * Keeps a group's songs in memory and in storage. reload() and groupChanged() take the group from
 * the identity source and load its library; groupChanged() also clears what was known of the
 * former group's page before it syncs. put() and remove() edit a copy of the list, set it back
 * whole and store it through save(), which remembers the groups whose write failed.
 */
#include "worship/store/WorshipSongStore.h"

#include <algorithm>
#include <utility>

#include "core/Check.h"
#include "core/Dates.h"
#include "core/MainExecutor.h"
#include "log/SessionLog.h"
#include "worship/control/WorshipController.h"

namespace cantavo {
namespace {

// The default for sleep_, which waits in real time until setSleep() puts something else in its
// place.
Task<void> waitOnClock(Seconds seconds) { co_await sleepFor(seconds); }

}  // namespace

// Until setIdentity() is called the identity is a default-made one, so a reload before that uses
// whatever group it holds.
WorshipSongStore::WorshipSongStore(MainExecutor& executor, ApiClient api, WorshipLibrary::Storage storage,
                                   SessionLog& log)
    : executor_(executor),
      log_(log),
      api_(std::move(api)),
      storage_(std::move(storage)),
      sleep_(waitOnClock),
      identity_([] { return Identity{}; }) {}

void WorshipSongStore::setApi(ApiClient api) {
    api_ = std::move(api);
    // Emitted after the swap, so a listener already finds the new client in place; the other
    // setters keep the same order.
    replaced.emit();
}
void WorshipSongStore::setStorage(WorshipLibrary::Storage storage) {
    storage_ = std::move(storage);
    replaced.emit();
}
void WorshipSongStore::setSleep(Sleep sleep) {
    sleep_ = std::move(sleep);
    replaced.emit();
}
void WorshipSongStore::setIdentity(IdentitySource identity) {
    identity_ = std::move(identity);
    replaced.emit();
}

void WorshipSongStore::reload() {
    CANTAVO_ASSERT_ON(executor_);
    // The group has to be set first, because the load on the next line reads it.
    group = identity_().group;
    library = storage_.load(group.get());
}

Task<void> WorshipSongStore::groupChanged(WorshipController& controller) {
    CANTAVO_ASSERT_ON(executor_);
    // Until the sync below, nothing here suspends: no run sees half a switch.
    running_.reset();
    uploading = std::nullopt;
    group = identity_().group;
    library = storage_.load(group.get());
    // Page songs, services, conflicts and removal notes belong to the former group and must not be
    // matched against the library just loaded.
    server.set({});
    services.set({});
    conflicts.set({});
    askedRemoval.set({});
    removedBySync.set({});
    removalNote = std::nullopt;
    lastSync = std::nullopt;
    problem = std::nullopt;
    // While worship runs the plan on screen is the operator's.
    if (!controller.isOn()) controller.setPlan(storage_.loadPlan(group.get()));
    log("Worship songs: " + group.get().value_or("this computer") + "'s, " + std::to_string(library.get().size()) +
        " on this computer; syncing");
    co_await sync(controller, false);
}

// Reloads under the new name only when the renamed group is the one in use and the identity source
// already gives another name. Unlike groupChanged(), it keeps the page and sync state.
void WorshipSongStore::groupRenamed(const std::optional<std::string>& from) {
    if (group.get() != from) return;
    if (identity_().group == from) return;
    reload();
}

void WorshipSongStore::put(const LibrarySong& song) {
    auto songs = library.get();
    if (LibrarySong* found = find(song.id, songs)) {
        // The page state stays, so that an edit after the last sync shows as a change.
        found->title = song.title;
        found->lyrics = song.lyrics;
        found->order = song.order;
        found->youtube = song.youtube;
    } else {
        // A song with a new id is appended as given, page state included.
        songs.push_back(song);
    }
    library = std::move(songs);
    save(library.get(), group.get());
}

// Removes the song from this computer only; no request is sent to the page. An unknown id leaves
// the list as it was, though it is stored again.
void WorshipSongStore::remove(const Uuid& id) {
    auto songs = library.get();
    std::erase_if(songs, [&](const LibrarySong& song) { return song.id == id; });
    library = std::move(songs);
    save(library.get(), group.get());
}

// Returns a copy, so callers such as share() can hold it across a wait while the library is
// replaced.
std::optional<LibrarySong> WorshipSongStore::song(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    for (const auto& song : library.get()) {
        if (song.id == *id) return song;
    }
    return std::nullopt;
}

std::optional<SharedSong> WorshipSongStore::serverSong(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    // Page ids are strings, so the id is turned into text once and compared as such.
    const std::string text = id->text();
    for (const auto& song : server.get()) {
        if (song.id == text) return song;
    }
    return std::nullopt;
}

std::string WorshipSongStore::day(Date date) { return dates::day(date); }

// A later write that succeeds takes the group off the unsaved list again.
void WorshipSongStore::save(const std::vector<LibrarySong>& songs, const std::optional<std::string>& group) {
    // While a group's file is behind the library in memory, the next sync must not re-read it.
    if (storage_.save(songs, group)) unsaved_.erase(group);
    else unsaved_.insert(group);
}

void WorshipSongStore::log(const std::string& line) { log_.write(line, executor_.date()); }

// The pointer leads into the list passed in and is good only until that list is moved or resized;
// null means no song has the id.
LibrarySong* WorshipSongStore::find(const Uuid& id, std::vector<LibrarySong>& songs) {
    for (auto& song : songs) {
        if (song.id == id) return &song;
    }
    return nullptr;
}

}  // namespace cantavo
