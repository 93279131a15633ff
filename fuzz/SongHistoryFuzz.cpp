// A song's history file as anything may have left it on disk (another version of the program, a
// cut-off write, a hand edit), read as the Songs window reads it and then kept onto. Nothing fails,
// what reads writes back as the same versions, and a save after it leaves at most 20 versions, the
// newest first, readable by a later run.
#include <filesystem>
#include <string>

#include "FuzzTarget.h"
#include "core/Error.h"
#include "log/SessionLog.h"
#include "songs/SongHistory.h"
#include "worship/songs/LibrarySong.h"

using namespace cantavo;

namespace {

SessionLog& log() {
    static SessionLog shared(fuzz::scratchFolder() / "Logs");
    return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path folder = fuzz::scratchFolder() / "Song history";
    std::filesystem::remove_all(folder);
    LibrarySong song{Uuid::make(), "Morning", "Verse 1\nmorning light", "V1"};
    fuzz::scratchFile("Song history/" + song.id.text() + ".json", fuzz::bytesOf(data, size));

    SongHistory history(folder, log());
    const auto versions = history.versions(song.id);
    if (!versions.empty()) {
        try {
            if (SongHistory::decoded(SongHistory::encoded(versions)) != versions) {
                fuzz::broken("versions that do not read back as written");
            }
        } catch (const Error& error) {
            fuzz::broken("written versions that do not read: " + error.description());
        }
    }
    LibrarySong newer = song;
    newer.lyrics += " again";
    if (!history.keep(song, newer, std::chrono::system_clock::now())) fuzz::broken("a change that was not kept");
    const auto kept = SongHistory(folder, log()).versions(song.id);
    if (kept.empty() || kept.size() > SongHistory::kVersions) fuzz::broken("a history of the wrong length");
    if (kept.front().lyrics != song.lyrics) fuzz::broken("the newest version is not the song before the save");
    if (kept.size() != std::min(versions.size() + 1, SongHistory::kVersions)) fuzz::broken("versions lost");
    return 0;
}
