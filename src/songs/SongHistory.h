#pragma once
// The earlier versions of the library's songs, kept on this computer so that an edit can be looked
// back on and undone: one JSON file per song in the history folder, named by the song's id, holding
// its 20 newest earlier versions, newest first. Not synced, not shared and not divided by church
// group: a song's history is found by its id alone.
//
// Used on the main executor only; files are small and read and written there.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/BoundThread.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "worship/songs/LibrarySong.h"

namespace cantavo {

class SessionLog;

class SongHistory {
public:
    static constexpr std::size_t kVersions = 20;

    struct Version {
        // A fresh id of this version, not the song's.
        Uuid id{};
        // When this version stopped being current: the time of the save that replaced it.
        Date until{};
        std::string title{};
        std::string lyrics{};
        std::string order{};
        bool operator==(const Version&) const = default;
    };

    // `folder` holds the history files; `log` gets the lines of what could not be read or kept.
    SongHistory(std::filesystem::path folder, SessionLog& log);

    // Application Support "Cantavo/Song history".
    static std::filesystem::path defaultFolder();
    // The application's one history, in the default folder, made on first use.
    static SongHistory& onThisMac();

    const std::filesystem::path& folder() const { return folder_; }

    // The song's earlier versions, newest first; empty when it has none or its file cannot be read.
    // A file is read once per run.
    std::vector<Version> versions(const Uuid& song);
    // Keeps `earlier` (the song as the library held it before a save) as its newest earlier
    // version when its title, lyrics or order differ from `newer`'s; true when a version was kept.
    // Nothing else of the songs counts.
    bool keep(const LibrarySong& earlier, const LibrarySong& newer, Date at);
    // Drops the song's history: its file and what was read of it.
    void forget(const Uuid& song);

    // The file's form, as stored.
    static std::string encoded(const std::vector<Version>& versions);
    // The versions of a file's text; throws Error with what is wrong when it is not a list of
    // whole versions.
    static std::vector<Version> decoded(std::string_view text);

private:
    std::filesystem::path fileOf(const Uuid& song) const;
    // Moves a file that could not be read out of the way of the next write.
    void keepAside(const Uuid& song, const std::string& title);

    BoundThread thread_;
    std::filesystem::path folder_;
    SessionLog& log_;
    std::unordered_map<Uuid, std::vector<Version>> cache_;
    // Songs whose file was there but could not be read this run.
    std::unordered_set<Uuid> unreadable_;
};

}  // namespace cantavo
